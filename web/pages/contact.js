// The end of a check: the result screen with the backend's answer and the
// certificate link, the contact card with its two QR tiles, the buy-back
// request card with the live offer line, and the sell form.
import { state } from "../shell/state.js";
import { buildElement, buildButton, mountPage, runCleanups } from "../shell/dom.js";
import { registerScreen, showScreen } from "../shell/navigation.js";
import { nativeCommands } from "../shell/native-commands.js";
import {
  contactDetails,
  contactQrBitmaps,
  validateSellRequest,
  sellRequestBody,
  summarizeOffer,
  requestIdFromTrackingUrl,
  formatOfferTime,
} from "../session/buyback.js";
import { sendSellRequest, setSession } from "../session/backend-session.js";
import { ApiError, fetchRequestStatus } from "../session/backend-client.js";
import { formatMoney, fillPlaceholders, labelOrCode } from "../texts/index.js";
import { qrPathData, linkToken, estimateText } from "./logic.js";

const SVG_NS = "http://www.w3.org/2000/svg";

function svgElement(tag, attrs = {}, ...children) {
  const element = globalThis.document.createElementNS(SVG_NS, tag);
  for (const [key, value] of Object.entries(attrs)) element.setAttribute(key, String(value));
  for (const child of children) element.append(child);
  return element;
}

export function qrCode(rows, label) {
  const size = rows.length + 6;
  const svg = svgElement(
    "svg",
    { viewBox: `0 0 ${size} ${size}`, "shape-rendering": "crispEdges", width: "100%", height: "100%" },
    svgElement("rect", { x: 0, y: 0, width: size, height: size, fill: "#fff" }),
    svgElement("path", { d: qrPathData(rows), fill: "#0f172a" }),
  );
  const box = buildElement("div", { class: "qr", role: "img", "aria-label": label });
  box.append(svg);
  return box;
}

// Copies `text`; the label shows `copied` for a while only when the copy
// went through (by the copy command or by the asynchronous clipboard).
export function copyButton(label, text, id) {
  const button = buildButton(label, async () => {
    let copied = false;
    const area = buildElement("textarea", {
      readonly: true,
      style: "position:fixed;top:0;left:0;opacity:0;pointer-events:none",
    });
    area.value = text;
    globalThis.document.body.append(area);
    area.select();
    try {
      copied = globalThis.document.execCommand("copy") === true;
    } catch {
      copied = false;
    }
    area.remove();
    const clipboard = globalThis.navigator?.clipboard;
    if (clipboard && typeof clipboard.writeText === "function") {
      try {
        await clipboard.writeText(text);
        copied = true;
      } catch {
        // The copy command's answer stands.
      }
    }
    if (!copied || !button.isConnected) return;
    button.textContent = state.texts.request.copied;
    setTimeout(() => {
      if (button.isConnected) button.textContent = label;
    }, 1800);
  }, "secondary sm", id);
  return button;
}

export function openLinkButton(label, kind, url, variant = "secondary") {
  return buildButton(
    label,
    async () => {
      const opened = await nativeCommands.openLink(kind, state.currentLocale, linkToken(url));
      const warning = globalThis.document.getElementById("open-failed");
      if (warning) warning.hidden = opened !== false;
    },
    `${variant} sm`,
    `open-${kind}`,
  );
}

function lineIcon(paths) {
  return svgElement(
    "svg",
    {
      width: 18,
      height: 18,
      viewBox: "0 0 24 24",
      fill: "none",
      stroke: "currentColor",
      "stroke-width": 1.8,
      "stroke-linecap": "round",
      "stroke-linejoin": "round",
      "aria-hidden": "true",
    },
    ...paths.map((d) => svgElement("path", { d })),
  );
}

const handsetIcon = () =>
  lineIcon([
    "M5 3.5h3.2l1.6 4-2 1.3a11 11 0 0 0 5.4 5.4l1.3-2 4 1.6V17a2.5 2.5 0 0 1-2.5 2.5A15.5 15.5 0 0 1 2.5 6 2.5 2.5 0 0 1 5 3.5z",
  ]);
const bubbleIcon = () =>
  lineIcon(["M4 5.5A2.5 2.5 0 0 1 6.5 3h11A2.5 2.5 0 0 1 20 5.5v8a2.5 2.5 0 0 1-2.5 2.5H10l-4.5 4v-4A2.5 2.5 0 0 1 4 13.5z", "M8 8h8", "M8 11.5h5"]);

export function contactTile(icon, title, qr, hint, buttons) {
  return buildElement(
    "div",
    { class: "contact-tile" },
    qr,
    buildElement(
      "div",
      { class: "contact-body" },
      buildElement("div", { class: "contact-title" }, icon, buildElement("span", {}, title)),
      buildElement("p", { class: "contact-number mono" }, contactDetails.hotlineDisplay),
      buildElement("p", { class: "small muted" }, hint),
      buildElement("div", { class: "row wrap" }, ...buttons),
    ),
  );
}

function contactGrid(texts) {
  const number = contactDetails.hotlineDisplay.replace(/\s+/g, "");
  return buildElement(
    "div",
    { class: "contact-grid" },
    contactTile(handsetIcon(), texts.callTitle, qrCode(contactQrBitmaps.hotline.rows, texts.qrCall), texts.scanToCall, [
      copyButton(texts.copyNumber, number, "copy-hotline"),
    ]),
    contactTile(bubbleIcon(), texts.zaloTitle, qrCode(contactQrBitmaps.zalo.rows, texts.qrZalo), texts.scanToZalo, [
      openLinkButton(texts.openZalo, "zalo", null, "primary"),
      copyButton(texts.copyNumber, number, "copy-zalo"),
    ]),
  );
}

function openFailedWarning(texts) {
  return buildElement("p", { class: "small warn", id: "open-failed", hidden: true }, texts.openFailed);
}

// The amount as money, or nothing when the offer has none.
function amountText(amount) {
  return amount === null || amount === undefined ? undefined : formatMoney(amount);
}

export function offerLine(trackingUrl) {
  const texts = state.texts.request;
  const small = (text) => buildElement("p", { class: "small muted" }, text);
  const block = buildElement("div", { class: "offerline", id: "request-offer" }, small(texts.offerLoading));
  const id = requestIdFromTrackingUrl(trackingUrl);
  let answered = false;

  const render = (offer) => {
    const button = globalThis.document.getElementById("open-tracking");
    if (button) button.textContent = offer.kind === "open" ? texts.answerOnPage : texts.openTracking;
    const big = () =>
      buildElement("p", { class: "big offer-amount", id: "request-offer-amount" }, amountText(offer.amount) ?? "");
    const fill = (text) => fillPlaceholders(text, { amount: amountText(offer.amount) });
    switch (offer.kind) {
      case "open":
        block.replaceChildren(
          small(texts.offerTitle),
          big(),
          small(fillPlaceholders(texts.offerValid, { time: formatOfferTime(offer.validUntil) })),
          buildElement("p", { class: "small" }, texts.offerHint),
        );
        break;
      case "final":
        block.replaceChildren(small(texts.offerFinal), big());
        break;
      case "accepted":
        block.replaceChildren(buildElement("p", {}, fill(texts.offerAccepted)));
        break;
      case "expired":
        block.replaceChildren(buildElement("p", {}, fill(texts.offerExpired)));
        break;
      case "declined":
        block.replaceChildren(buildElement("p", {}, fill(texts.offerDeclined)));
        break;
      case "closed":
        block.replaceChildren(buildElement("p", {}, labelOrCode(texts.offerClosed, offer.reason)));
        break;
      default:
        block.replaceChildren(small(texts.offerNone));
    }
  };

  const refresh = async () => {
    if (!id || !block.isConnected) return;
    try {
      const status = await fetchRequestStatus(id);
      if (!block.isConnected) return;
      answered = true;
      render(summarizeOffer(status ?? {}));
    } catch {
      if (block.isConnected && !answered) block.replaceChildren(small(texts.offerOffline));
    }
  };

  setTimeout(refresh, 0);
  const onFocus = () => {
    if (!block.isConnected) {
      globalThis.removeEventListener("focus", onFocus);
      return;
    }
    refresh();
  };
  globalThis.addEventListener("focus", onFocus);
  return block;
}

export function contactCard(reply) {
  const texts = state.texts.request;
  const fromReply = reply?.request && typeof reply.request === "object" ? reply.request : null;
  const request = state.currentSession?.request ?? fromReply;
  if (request) {
    const url = String(request.trackingUrl ?? "");
    return buildElement(
      "div",
      { class: "card contact", id: "request-sent" },
      buildElement(
        "div",
        { class: "sentbox" },
        buildElement("h2", {}, `✓ ${texts.sentTitle}`),
        buildElement("p", { class: "small muted" }, texts.requestCode),
        buildElement("p", { class: "mono big", id: "request-code" }, String(request.code ?? "")),
        buildElement("p", {}, texts.sentBody),
        buildElement("p", { class: "strong", id: "request-next" }, texts.sentNext),
      ),
      offerLine(url),
      buildElement(
        "div",
        { class: "row wrap" },
        openLinkButton(texts.openTracking, "tracking", url, "primary"),
        copyButton(texts.copyLink, url, "copy-tracking"),
      ),
      buildElement("p", { class: "small muted mono contactline" }, url),
      buildElement("h3", { class: "contact-or" }, texts.contactOnly),
      contactGrid(texts),
      openFailedWarning(texts),
    );
  }
  const invited = reply !== null && typeof reply === "object" && Object.hasOwn(reply, "request");
  return buildElement(
    "div",
    { class: "card contact", id: "request-card" },
    buildElement("h2", {}, invited ? texts.cardTitle : texts.contactOnly),
    invited ? buildElement("p", {}, texts.cardBody) : null,
    invited
      ? buildElement("div", { class: "row" }, buildButton(texts.open, () => showSellForm(reply), "primary", "request-open"))
      : null,
    invited ? buildElement("h3", { class: "contact-or" }, texts.contact) : null,
    contactGrid(texts),
    openFailedWarning(texts),
  );
}

export function showResult(reply) {
  runCleanups();
  const texts = state.texts;
  mountPage(
    buildElement("h1", {}, texts.submitted),
    buildElement(
      "div",
      { class: "card" },
      buildElement("p", { class: "small muted" }, texts.code),
      buildElement("p", { class: "mono big", id: "result-code" }, String(reply?.code ?? "")),
      buildElement("p", { id: "result-estimate" }, estimateText(reply, texts)),
      buildElement("p", { class: "small muted" }, texts.selfReported),
    ),
    buildElement(
      "div",
      { class: "linkrow small" },
      buildElement("span", {}, `${texts.certificate}: `),
      buildElement("span", { class: "mono", id: "cert-url" }, String(reply?.certificateUrl ?? "")),
      openLinkButton(texts.request.openCertificate, "certificate", reply?.certificateUrl),
    ),
    contactCard(reply ?? {}),
    buildButton(
      texts.newSession,
      () => {
        setSession(null);
        showScreen("welcome");
      },
      "link",
      "new-session",
    ),
  );
}

function errorOf(errors, field) {
  if (!errors) return undefined;
  return errors instanceof Map ? errors.get(field) : errors[field];
}

export function showSellForm(reply) {
  runCleanups();
  if (!state.currentSession) {
    showScreen("welcome");
    return;
  }
  const texts = state.texts.request;
  const errLine = (id) => buildElement("p", { class: "err", id });
  const field = (caption, control, error, attrs = {}) =>
    buildElement("label", { class: "field", ...attrs }, buildElement("span", {}, caption), control, error);

  const name = buildElement("input", { class: "input", id: "request-name", maxlength: 120, autocomplete: "name" });
  const phone = buildElement("input", {
    class: "input",
    id: "request-phone",
    type: "tel",
    inputmode: "tel",
    autocomplete: "tel",
    placeholder: texts.phoneHint,
    maxlength: 20,
  });
  const address = buildElement("input", {
    class: "input",
    id: "request-address",
    maxlength: 300,
    autocomplete: "street-address",
  });
  const note = buildElement("textarea", { class: "input", id: "request-note", maxlength: 1000 });
  const consent = buildElement("input", { type: "checkbox", id: "request-consent" });
  const errors = {
    fullName: errLine("request-name-error"),
    phone: errLine("request-phone-error"),
    inspectionMethod: errLine("request-method-error"),
    address: errLine("request-address-error"),
    consent: errLine("request-consent-error"),
  };
  const addressField = field(texts.address, address, errors.address, { hidden: true, id: "request-address-field" });
  let method = null;
  const methodChoice = (code) => {
    const radio = buildElement("input", {
      type: "radio",
      name: "request-method",
      id: `request-method-${code}`,
      value: code,
      onChange: () => {
        method = code;
        addressField.hidden = code !== "ON_SITE";
      },
    });
    return buildElement("label", { class: "choice" }, radio, buildElement("span", {}, labelOrCode(texts.methods, code)));
  };
  const banner = buildElement("div", { class: "banner", id: "request-failed", hidden: true });
  let sending = false;

  // While a request is on its way the form can be neither sent again nor
  // left; its reply is shown only while the form it came from is on screen.
  const setSending = (on) => {
    sending = on;
    submit.disabled = on;
    back.disabled = on;
    submit.textContent = on ? texts.sending : texts.submit;
  };
  const send = async () => {
    const session = state.currentSession;
    if (sending || !session) return;
    const found = validateSellRequest({
      fullName: name.value,
      phone: phone.value,
      inspectionMethod: method,
      address: address.value,
      consent: consent.checked,
    });
    let anyError = false;
    for (const [key, line] of Object.entries(errors)) {
      const code = errorOf(found, key);
      line.textContent = code ? labelOrCode(texts.errors, code) : "";
      if (code) anyError = true;
    }
    if (anyError || !method) return;
    setSending(true);
    banner.hidden = true;
    const body = sellRequestBody(
      { fullName: name.value, phone: phone.value, inspectionMethod: method, address: address.value, note: note.value },
      state.currentLocale,
    );
    try {
      // Kept as the session's `request`, so every later result screen shows it.
      await sendSellRequest(body);
    } catch (error) {
      setSending(false);
      const code = error instanceof ApiError && error.code !== "NETWORK" ? ` (${error.code})` : "";
      banner.textContent = `${texts.failed}${code}`;
      banner.hidden = false;
      return;
    }
    if (form.isConnected) showResult(reply);
  };
  const submit = buildButton(texts.submit, send, "primary", "request-submit");
  const back = buildButton(texts.back, () => showResult(reply), "link", "request-back");

  const form = mountPage(
    buildElement("h1", {}, texts.title),
    buildElement("p", { class: "muted" }, texts.intro),
    buildElement("div", { class: "card" }, field(texts.fullName, name, errors.fullName), field(texts.phone, phone, errors.phone)),
    buildElement(
      "div",
      { class: "card" },
      buildElement("p", {}, texts.method),
      methodChoice("IN_STORE"),
      methodChoice("ON_SITE"),
      errors.inspectionMethod,
      addressField,
      field(texts.note, note, null),
    ),
    buildElement(
      "div",
      { class: "card" },
      buildElement("label", { class: "choice" }, consent, buildElement("span", {}, texts.consent)),
      errors.consent,
    ),
    banner,
    buildElement("div", { class: "row" }, submit, back),
  );
}

registerScreen("result", showResult);
