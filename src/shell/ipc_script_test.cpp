#include "shell/ipc_script.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/ipc_core.hpp"
#include "shell/shell.hpp"

namespace mv::shell {
namespace {

std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST(IpcScript, FillsTheFourPlaceholders) {
    const std::string key = "rE7(x]-+0vZ?q/AzbC.%";  // 20 Z85 characters
    auto script = fill_ipc_script("macos", key);
    ASSERT_TRUE(script.has_value());
    for (auto placeholder : {kProcessIpcMessagePlaceholder, kOsNamePlaceholder,
                             kFetchChannelDataPlaceholder, kInvokeKeyPlaceholder})
        EXPECT_EQ(count(*script, placeholder), 0u) << placeholder;
    EXPECT_EQ(count(*script, "const invokeKey = \"" + key + "\";"), 1u);
    EXPECT_EQ(count(*script, "const osName = \"macos\";"), 1u);
    EXPECT_EQ(count(*script, std::string("const fetchChannelDataCommand = \"") + kFetchChannelDataCommand + "\";"), 1u);
    EXPECT_EQ(count(*script, "const processIpcMessage = " + process_ipc_message_function() + ";"), 1u);
    // The key appears nowhere else: it is not put on the global object.
    EXPECT_EQ(count(*script, key), 1u);
    EXPECT_EQ(count(*script, "'MV-Invoke-Key': invokeKey"), 1u);
}

TEST(IpcScript, NothingWhenAPlaceholderIsMissing) {
    const std::string all = "F=__MV_PROCESS_IPC_MESSAGE_FN__;O=__MV_OS_NAME__;"
                            "C=__MV_FETCH_CHANNEL_DATA_COMMAND__;K=__MV_INVOKE_KEY__;";
    ASSERT_TRUE(fill_ipc_template(all, "f", "o", "c", "k").has_value());
    for (auto placeholder : {kProcessIpcMessagePlaceholder, kOsNamePlaceholder,
                             kFetchChannelDataPlaceholder, kInvokeKeyPlaceholder}) {
        std::string broken = all;
        broken.erase(broken.find(placeholder), placeholder.size());
        EXPECT_FALSE(fill_ipc_template(broken, "f", "o", "c", "k").has_value()) << placeholder;
    }
    EXPECT_FALSE(fill_ipc_template("", "f", "o", "c", "k").has_value());
}

TEST(IpcScript, ValuesAreLiteralsAndNeverFilledAgain) {
    const std::string tpl = "F=__MV_PROCESS_IPC_MESSAGE_FN__;O=__MV_OS_NAME__;"
                            "C=__MV_FETCH_CHANNEL_DATA_COMMAND__;K=__MV_INVOKE_KEY__;O2=__MV_OS_NAME__;";
    // A value that looks like a placeholder, a quote, a backslash and the
    // end of a script element.
    auto filled = fill_ipc_template(tpl, "function(){return '__MV_INVOKE_KEY__'}", "mac\"os",
                                    "a|b", "__MV_OS_NAME__\\</script>");
    ASSERT_TRUE(filled.has_value());
    EXPECT_EQ(*filled,
              "F=function(){return '__MV_INVOKE_KEY__'};O=\"mac\\\"os\";C=\"a|b\";"
              "K=\"__MV_OS_NAME__\\\\\\u003c/script\\u003e\";O2=\"mac\\\"os\";");
}

// The bridge refuses what the shell would refuse anyway with the shell's
// own cap and text.
TEST(IpcScript, BridgeKnowsTheShellsBodyCap) {
    const auto& tpl = ipc_script_template();
    EXPECT_EQ(count(tpl, "const maxBodyBytes = " + std::to_string(kMaxIpcBody) + ";"), 1u);
    EXPECT_EQ(count(tpl, std::string("const bodyTooLarge = '") + kBodyTooLargeText + "';"), 1u);
}

// A JavaScript file in a temporary place, removed at the end of the test.
class ScriptFile {
public:
    explicit ScriptFile(const std::string& text) {
        int fd = mkstemps(path_, 3);
        if (fd < 0) return;
        close(fd);
        std::ofstream out(path_);
        out << text;
        ok_ = static_cast<bool>(out);
    }
    ~ScriptFile() { std::remove(path_); }
    bool ok() const { return ok_; }
    std::string path() const { return path_; }

private:
    char path_[32] = "/tmp/mv-ipc-script-XXXXXX.js";
    bool ok_ = false;
};

bool have_node() { return std::system("command -v node >/dev/null 2>&1") == 0; }

// The filled script must be valid JavaScript; node checks its syntax.
TEST(IpcScript, FilledScriptParses) {
    if (!have_node()) GTEST_SKIP() << "node is not installed";
    auto script = fill_ipc_script("macos", "0123456789abcdefghij");
    ASSERT_TRUE(script.has_value());
    ScriptFile file(*script);
    ASSERT_TRUE(file.ok());
    int status = std::system(("node --check " + file.path() + " 2>&1").c_str());
    EXPECT_EQ(status, 0);
}

// The bridge in node with both channels faked: each call records which
// channel carried it, and the fetch channel can be made to fail outright.
const char* const kBridgeHarness = R"js(
const calls = [];
let fetchDown = false;
globalThis.fetch = async (url, init) => {
  if (fetchDown) throw new TypeError('Load failed');
  calls.push('fetch ' + url + ' ' + init.body.length);
  return { ok: true, text: async () => '"by fetch"' };
};
globalThis.webkit = { messageHandlers: { mvIpc: { postMessage: async (m) => {
  calls.push('message ' + escape(m.cmd) + ' ' + m.body.length);
  return { ok: true, value: 'by message' };
} } } };
)js";

const char* const kBridgeSteps = R"js(
(async () => {
  const ipc = globalThis.__MV_IPC__;
  const out = [];
  const step = async (cmd, args) => {
    try {
      out.push(['answer', await ipc.invoke(cmd, args)]);
    } catch (error) {
      out.push(['refused', error]);
    }
  };
  const pad = (n) => ({ p: 'x'.repeat(n - 8) });  // a body of n bytes: {"p":"..."}
  await step('\uD800', {});
  await step('a\uDC00b', {});
  await step('app_info', {});
  fetchDown = true;
  await step('app_info', {});
  await step('app_info', pad(16777216));
  await step('app_info', pad(16777217));
  await step('\uD800', {});
  console.log(JSON.stringify({ out, calls }));
})();
)js";

TEST(IpcScript, OnlyAFailingFetchSwitchesChannels) {
    if (!have_node()) GTEST_SKIP() << "node is not installed";
    auto script = fill_ipc_script("macos", "0123456789abcdefghij");
    ASSERT_TRUE(script.has_value());
    ScriptFile file(std::string(kBridgeHarness) + *script + kBridgeSteps);
    ASSERT_TRUE(file.ok());
    FILE* node = popen(("node " + file.path() + " 2>&1").c_str(), "r");
    ASSERT_NE(node, nullptr);
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, node)) output.append(buffer, n);
    ASSERT_EQ(pclose(node), 0) << output;
    auto result = nlohmann::json::parse(output, nullptr, false);
    ASSERT_FALSE(result.is_discarded()) << output;
    const std::string bad_name = "[\"refused\", \"invalid command name: it is not well-formed Unicode\"]";
    const std::string too_large = "[\"refused\", \"the request body is too large\"]";
    EXPECT_EQ(result["out"], nlohmann::json::parse("[" + bad_name + ", " + bad_name +
                                                   R"(, ["answer", "by fetch"], ["answer", "by message"],
                                                         ["answer", "by message"], )" +
                                                   too_large + ", " + bad_name + "]"));
    // Names that cannot be encoded never leave the page and leave the fetch
    // channel in use; once a fetch fails, messages carry the rest, and a
    // body over the cap is not even posted.
    EXPECT_EQ(result["calls"], nlohmann::json::parse(R"([
        "fetch ipc://localhost/app_info 2",
        "message app_info 2",
        "message app_info 16777216"
    ])"));
}

}  // namespace
}  // namespace mv::shell
