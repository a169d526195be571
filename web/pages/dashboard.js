// The dashboard, home screen of a check in progress, and the details screen
// of one item's latest result.
import { state } from "../shell/state.js";
import { buildElement, buildButton, mountPage, runCleanups, statusPill, isShown } from "../shell/dom.js";
import { showBusy } from "../shell/busy.js";
import { registerScreen, showScreen, startRun, runInProgress } from "../shell/navigation.js";
import { serverNowIso, currentPlatform, currentCapabilities, loadReport } from "../shell/helpers.js";
import { latestResults, remainingCodes, testedSpanMs, isSessionStale } from "../session/store.js";
import { engineVersionTag, itemTitle } from "../engine/catalogue.js";
import { dashboardGroup } from "../engine/ports.js";
import { isNotApplicable } from "../engine/verdicts.js";
import { verificationMethod } from "../session/buyback.js";
import { endSession, recordResult } from "../session/backend-session.js";
import { labelOrCode } from "../texts/index.js";
import { dashboardGroups } from "./logic.js";
import { engineRule } from "./registry.js";

function notApplicable(code) {
  return isNotApplicable(code, currentPlatform(), currentCapabilities());
}

// Runs one item from the pressed control `trigger`; a cosmetic item opens
// the grading page for every cosmetic item of the plan.
function runItem(trigger, code) {
  if (dashboardGroup(code) === "COSMETIC") startRun(trigger, "cosmetic");
  else startRun(trigger, "run", [code]);
}

// Whether the session still allows the dashboard; otherwise shows what does.
function guardSession() {
  const session = state.currentSession;
  if (!session) {
    showScreen("welcome");
    return null;
  }
  if (session.submitted) {
    showScreen("result", session.submitted);
    return null;
  }
  if (isSessionStale(session, engineVersionTag)) {
    endSession();
    return null;
  }
  return session;
}

function specCard(specs) {
  return buildElement(
    "div",
    { class: "card specs" },
    specs.map((section) =>
      buildElement(
        "section",
        { class: "specsec" },
        buildElement("h3", {}, section.title),
        section.rows.map((row) =>
          buildElement(
            "div",
            { class: "specrow" },
            buildElement("span", { class: "speck" }, row.label),
            buildElement(
              "div",
              { class: "specv" },
              row.lines.map((line, i) => buildElement("div", i === 0 ? {} : { class: "small muted" }, line)),
            ),
          ),
        ),
      ),
    ),
  );
}

function verdictCard(rows, texts) {
  return buildElement(
    "div",
    { class: "card verdicts" },
    buildElement("h3", {}, texts.v2.verdict.title),
    rows.map((row) =>
      buildElement(
        "div",
        { class: "verdict" },
        buildElement("span", { class: "vlabel" }, row.label),
        row.status ? statusPill(row.status) : buildElement("span", { class: "pill" }, texts.v2.verdict.notRun),
        buildElement("span", { class: "small muted vdetail" }, row.detail ?? ""),
      ),
    ),
  );
}

function itemEntry(code, latest, texts) {
  const record = latest.get(code);
  const na = notApplicable(code);
  return buildElement(
    "li",
    na ? { class: "na", "data-code": code } : { "data-code": code },
    buildElement(
      "div",
      { class: "item" },
      buildElement(
        "button",
        { class: "item-main", type: "button", onClick: (event) => runItem(event.currentTarget, code) },
        buildElement("span", {}, itemTitle(code, state.currentLocale)),
        na && !record ? buildElement("span", { class: "muted small" }, texts.v2.notApplicable) : null,
      ),
      buildElement(
        "span",
        { class: "row" },
        record
          ? [buildButton(texts.v2.details, () => showDetails(code), "link"), statusPill(record.status)]
          : buildElement("span", { class: "muted small" }, "—"),
      ),
    ),
  );
}

export function showDashboard() {
  runCleanups();
  const session = guardSession();
  if (!session) return;
  const texts = state.texts;
  const plan = Array.isArray(session.plan) ? session.plan : [];
  const latest = latestResults(session);
  const remaining = remainingCodes(session);
  const done = plan.length - remaining.length;
  const report = state.currentReport;
  const specSheet = engineRule("specSheet");
  const verdictRows = engineRule("verdictRows");
  const specs = specSheet && report ? specSheet(report, texts.v2.spec) : [];
  const rows = verdictRows ? verdictRows(latest, plan, texts.v2.verdict) : [];
  const span = testedSpanMs(session);

  let progress = texts.v2.progress(done, plan.length);
  if (span !== 0) progress += ` · ${texts.v2.elapsed(Math.round(span / 1000))}`;

  const refresh = async () => {
    const busy = showBusy(texts.v2.reading);
    await loadReport(true).catch(() => null);
    if (isShown(busy)) showDashboard();
  };

  mountPage(
    buildElement("h1", {}, texts.dashboard),
    buildElement(
      "section",
      { class: "card runcard" },
      buildElement("p", { class: "muted small" }, progress),
      remaining.length > 0 ? buildElement("p", { class: "small muted" }, texts.v2.timeHint) : null,
      buildElement(
        "div",
        { class: "row wrap" },
        remaining.length > 0
          ? buildButton(
              latest.size > 0 ? texts.continueRun : texts.runAll,
              (event) => startRun(event.currentTarget, "run", remaining),
              "primary",
              "run",
            )
          : null,
        buildButton(texts.review, () => showScreen("review"), remaining.length > 0 ? "secondary" : "primary", "review"),
        buildButton(texts.v2.refresh, refresh, "link", "refresh"),
      ),
    ),
    Array.isArray(report?.unreadCapabilities) && report.unreadCapabilities.length > 0
      ? buildElement("div", { class: "banner" }, texts.v2.unread)
      : null,
    specs.length > 0 ? specCard(specs) : null,
    rows.length > 0 ? verdictCard(rows, texts) : null,
    dashboardGroups.map((group) => {
      const codes = plan.filter((code) => dashboardGroup(code) === group);
      if (codes.length === 0) return null;
      return [
        buildElement("h3", { class: "group" }, labelOrCode(texts.v2.groups, group)),
        buildElement("ul", { class: "list" }, codes.map((code) => itemEntry(code, latest, texts))),
      ];
    }),
  );
}

function metricValue(value) {
  return value !== null && typeof value === "object" ? JSON.stringify(value) : String(value);
}

export function showDetails(code) {
  runCleanups();
  const session = state.currentSession;
  if (!session) {
    showScreen("welcome");
    return;
  }
  const record = latestResults(session).get(code);
  if (!record) {
    showDashboard();
    return;
  }
  const texts = state.texts;
  const applicableItem = !notApplicable(code);
  const method = verificationMethod(record);
  const metrics = record.metrics && typeof record.metrics === "object" ? Object.entries(record.metrics) : [];
  let marking = false;
  let screen = null;

  const markReview = async () => {
    if (marking) return;
    marking = true;
    const now = serverNowIso();
    await recordResult({
      testCode: code,
      startedAt: now,
      completedAt: now,
      status: "MANUAL_REVIEW",
      reasonCode: "MARKED_FOR_REVIEW",
      metrics: record.metrics ?? {},
    });
    // The details are drawn again only while they are still shown and no
    // run has been started from them (Retry). A refused record has already
    // moved the page to the welcome screen.
    if (isShown(screen) && !runInProgress()) showDetails(code);
  };

  screen = mountPage(
    buildElement("h2", {}, itemTitle(code, state.currentLocale)),
    buildElement(
      "div",
      { class: "row" },
      statusPill(record.status),
      buildElement("span", { class: "muted small" }, `${texts.v2.attempt} ${record.attempt}`),
    ),
    record.reasonCode
      ? buildElement("p", { class: "small" }, `${texts.v2.reason}: `, buildElement("span", { class: "mono" }, record.reasonCode))
      : null,
    method ? buildElement("p", { class: "small" }, `${texts.v2.method}: ${labelOrCode(texts.v2.methods, method)}`) : null,
    buildElement(
      "div",
      { class: "card" },
      buildElement("p", { class: "muted small" }, texts.v2.evidence),
      metrics.length > 0
        ? metrics.map(([key, value]) =>
            buildElement(
              "div",
              { class: "kv" },
              buildElement("span", { class: "muted small mono" }, key),
              buildElement("span", { class: "mono small" }, metricValue(value)),
            ),
          )
        : buildElement("span", { class: "muted small" }, "—"),
    ),
    buildElement(
      "div",
      { class: "row wrap" },
      applicableItem ? buildButton(texts.v2.retry, (event) => runItem(event.currentTarget, code), "primary", "retry") : null,
      applicableItem && record.status !== "MANUAL_REVIEW"
        ? buildButton(texts.v2.markReview, markReview, "secondary", "mark-review")
        : null,
      buildButton(texts.back, () => showDashboard(), "link", "back"),
    ),
  );
}

registerScreen("dashboard", showDashboard);
