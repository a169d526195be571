/*
 * Holds the page's IPC bridge and its argument-to-body function as JavaScript text, and fills the
 * bridge template's four placeholders to produce the finished script. fill_ipc_template scans the
 * template left to right. At each step it finds the earliest occurrence of any placeholder, copies
 * the text before it, appends that placeholder's replacement and resumes right after it in the
 * template. The message function goes in as code, while the OS name, channel-data command and
 * invoke key go in as JSON string literals with '<', '>' and '&' escaped. fill_ipc_script joins
 * the built-in texts with the caller's OS name and key.
 */
#include "shell/ipc_script.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "shell/ipc_core.hpp"
#include "shell/shell.hpp"

namespace mv::shell {
namespace {

// The bridge the page's ipc.js uses: globalThis.__MV_IPC__ with invoke(cmd,
// args) and listen(event, callback). Commands go as POSTs to the IPC scheme
// with the invoke key in a header; when that channel fails outright (the
// fetch itself rejects) the bridge switches to the script message handler
// for good. A call that fails for reasons of its own (a name that cannot be
// put in an address, a body over the shell's cap) is refused alone and
// leaves the channel as it is. The key stays inside this closure. Functions
// it relies on are captured now, before any page script can replace them.
const char* const kTemplate = R"js((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(globalThis, '__MV_IPC__')) return;

  const processIpcMessage = __MV_PROCESS_IPC_MESSAGE_FN__;
  const osName = __MV_OS_NAME__;
  const fetchChannelDataCommand = __MV_FETCH_CHANNEL_DATA_COMMAND__;
  const invokeKey = __MV_INVOKE_KEY__;

  const nativeFetch = globalThis.fetch.bind(globalThis);
  const encode = globalThis.encodeURIComponent;
  const parseJson = JSON.parse;
  const handlers = globalThis.webkit && globalThis.webkit.messageHandlers;
  const handler = handlers ? handlers.mvIpc : undefined;
  const postToNative = handler ? handler.postMessage.bind(handler) : null;
  const logError = console.error.bind(console);

  // The shell refuses a body over this many bytes of UTF-8 on either
  // channel. A text has at least as many bytes as UTF-16 units, so one
  // longer than this is refused here without crossing to the shell.
  const maxBodyBytes = 16777216;
  const bodyTooLarge = 'the request body is too large';

  class ChannelDown extends Error {}
  let useMessages = false;

  function asText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  async function viaFetch(path, message) {
    let response;
    try {
      response = await nativeFetch('ipc://localhost/' + path, {
        method: 'POST',
        body: message.body,
        headers: { 'Content-Type': message.contentType, 'MV-Invoke-Key': invokeKey },
        cache: 'no-store',
      });
    } catch (error) {
      throw new ChannelDown(asText(error));
    }
    const text = await response.text();
    if (response.ok) return text === '' ? null : parseJson(text);
    throw text;
  }

  async function viaMessage(cmd, message) {
    if (message.body.length > maxBodyBytes) throw bodyTooLarge;
    const reply = await postToNative({ cmd, key: invokeKey, body: message.body });
    const envelope = typeof reply === 'string' ? parseJson(reply) : reply;
    if (envelope && envelope.ok === true) return envelope.value;
    throw envelope && typeof envelope.error === 'string' ? envelope.error : 'invalid reply from the shell';
  }

  async function send(cmd, path, message) {
    if (!useMessages) {
      try {
        return await viaFetch(path, message);
      } catch (error) {
        if (!(error instanceof ChannelDown) || !postToNative) throw error;
        useMessages = true;
      }
    }
    return viaMessage(cmd, message);
  }

  function invoke(cmd, args) {
    if (typeof cmd !== 'string' || cmd === '') return Promise.reject('invalid command name');
    let path;
    try {
      path = encode(cmd);
    } catch {
      // A lone surrogate: no channel can carry the name.
      return Promise.reject('invalid command name: it is not well-formed Unicode');
    }
    let message;
    try {
      message = processIpcMessage(args === undefined ? {} : args);
    } catch (error) {
      return Promise.reject(asText(error));
    }
    return send(cmd, path, message).catch((error) => {
      throw asText(error);
    });
  }

  // Event listeners of this page, by handler id. Events are delivered in the
  // order the shell sent them, also while a large one is being fetched.
  const listeners = new Map();
  let nextHandler = 1;
  let fetching = 0;
  let tail = Promise.resolve();

  function deliver(event, payload) {
    for (const [id, entry] of listeners) {
      if (entry.event !== event) continue;
      try {
        entry.callback({ event, id, payload });
      } catch (error) {
        logError(error);
      }
    }
  }

  function dispatch(event, payload) {
    if (fetching === 0) deliver(event, payload);
    else tail = tail.then(() => deliver(event, payload));
  }

  function dispatchChannel(event, channelId) {
    fetching += 1;
    const data = invoke(fetchChannelDataCommand, { id: channelId });
    tail = tail
      .then(() => data)
      .then((payload) => deliver(event, payload), (error) => logError('event ' + event + ' lost: ' + asText(error)))
      .finally(() => { fetching -= 1; });
  }

  function listen(event, callback) {
    if (typeof callback !== 'function') return Promise.reject('the listener must be a function');
    const id = nextHandler++;
    listeners.set(id, { event, callback });
    return invoke('plugin:event|listen', { event, handler: id }).then(
      () => {
        let done = false;
        return () => {
          if (done) return Promise.resolve();
          done = true;
          listeners.delete(id);
          return invoke('plugin:event|unlisten', { event, eventId: id });
        };
      },
      (error) => {
        listeners.delete(id);
        throw error;
      },
    );
  }

  const bridge = Object.freeze({
    os: osName,
    invoke,
    listen,
    __dispatch: dispatch,
    __dispatchChannel: dispatchChannel,
  });
  Object.defineProperty(globalThis, '__MV_IPC__', {
    value: bridge, writable: false, enumerable: false, configurable: false,
  });
})();
)js";

// Turns the arguments into the request body.
const char* const kProcessIpcMessage = R"js(function (args) {
    if (args === null || typeof args !== 'object' || Array.isArray(args)) {
      throw 'invalid args: the arguments must be an object';
    }
    return { contentType: 'application/json', body: JSON.stringify(args) };
  })js";

}  // namespace

// A function-local static built on the first call and returned by reference, so every caller
// shares one copy for the rest of the process.
const std::string& ipc_script_template() {
    static const std::string text = kTemplate;
    return text;
}

// Built once like the template; it is inserted verbatim as code, so it must be a single JavaScript
// function expression.
const std::string& process_ipc_message_function() {
    static const std::string text = kProcessIpcMessage;
    return text;
}

// Each occurrence of a placeholder is replaced, including repeats. The result is empty when any
// placeholder is missing, an empty template included.
std::optional<std::string> fill_ipc_template(std::string_view script_template,
                                             std::string_view process_fn,
                                             std::string_view os_name,
                                             std::string_view fetch_channel_command,
                                             std::string_view invoke_key) {
    auto literal = [](std::string_view text) {
        // JSON strings are JavaScript string literals; '<', '>' and '&' are
        // escaped as well so no value can end a surrounding script element.
        std::string out = nlohmann::json(std::string(text))
                              .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
        std::string safe;
        for (char c : out) {
            if (c == '<') safe += "\\u003c";
            else if (c == '>') safe += "\\u003e";
            else if (c == '&') safe += "\\u0026";
            else safe += c;
        }
        return safe;
    };
    // Pairs each placeholder with its replacement; the index of a pair is also its slot in seen.
    const std::array<std::pair<std::string_view, std::string>, 4> values = {{
        {kProcessIpcMessagePlaceholder, std::string(process_fn)},
        {kOsNamePlaceholder, literal(os_name)},
        {kFetchChannelDataPlaceholder, literal(fetch_channel_command)},
        {kInvokeKeyPlaceholder, literal(invoke_key)},
    }};
    // Zero-initialised. A slot becomes true once its placeholder has been replaced at least once.
    std::array<bool, 4> seen{};
    std::string out;
    out.reserve(script_template.size() + 512);
    std::size_t pos = 0;
    // Each pass consumes one placeholder or copies the rest of the template and stops.
    while (pos < script_template.size()) {
        // npos is larger than any position, so a placeholder that no longer occurs never wins. On
        // a tie the lower index is kept.
        std::size_t best = std::string_view::npos;
        std::size_t which = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            auto at = script_template.find(values[i].first, pos);
            if (at < best) best = at, which = i;
        }
        // No placeholder is left after pos: copy the tail and stop.
        if (best == std::string_view::npos) {
            out.append(script_template.substr(pos));
            break;
        }
        // Copy the template text up to the placeholder, then the replacement.
        out.append(script_template.substr(pos, best - pos));
        out.append(values[which].second);
        seen[which] = true;
        // The position advances in the template, not in out, so replacement text is never
        // searched. Example: "O=__MV_OS_NAME__;" finds the placeholder at 2, appends "O=" and the
        // literal, sets pos to 2 + 14 = 16 and then copies ";".
        pos = best + values[which].first.size();
    }
    // A template lacking a placeholder gives nothing rather than a script with that placeholder
    // still in it.
    for (bool s : seen)
        if (!s) return std::nullopt;
    return out;
}

// Uses the built-in template and function with kFetchChannelDataCommand. The result is empty only
// if that template lacks a placeholder.
std::optional<std::string> fill_ipc_script(const std::string& os_name, const std::string& invoke_key) {
    return fill_ipc_template(ipc_script_template(), process_ipc_message_function(), os_name,
                             kFetchChannelDataCommand, invoke_key);
}

}  // namespace mv::shell
