// The cosmetic grading page. The cosmetic items of a plan (display glass,
// chassis, keyboard area, hinge, ports) are graded by a person looking at the
// machine: the page shows them all at once, each with the six grades as
// buttons, and records one PASS per item with the chosen grade as evidence.
// The grade itself is the finding, so a cracked or damaged grade is a PASS
// too. Items this machine cannot have (the hinge of a desktop) are recorded
// as unsupported so that they count as done.
import { state } from "../shell/state.js";
import { buildElement, buildButton, mountPage } from "../shell/dom.js";
import { serverNowIso, currentPlatform, currentCapabilities } from "../shell/helpers.js";
import { latestResults } from "../session/store.js";
import { recordResult } from "../session/backend-session.js";
import { cosmeticGrades, itemTitle } from "../engine/catalogue.js";
import { dashboardGroup } from "../engine/ports.js";
import { isNotApplicable } from "../engine/verdicts.js";
import { labelOrCode } from "../texts/index.js";
import { confirmer } from "../shell/testcard.js";
import { resultOf } from "./logic.js";
import { registerCosmeticPage } from "./registry.js";

// The plan's cosmetic codes, in plan order.
export function cosmeticPlanCodes(session) {
  const plan = Array.isArray(session?.plan) ? session.plan : [];
  return plan.filter((code) => dashboardGroup(code) === "COSMETIC");
}

// The codes the page shows: the caller's list, else the plan's cosmetic
// codes; never one that is not applicable.
export function codesToGrade(session, codes, notApplicable) {
  const list = Array.isArray(codes) ? codes : cosmeticPlanCodes(session);
  return list.filter((code) => !notApplicable(code));
}

// Not-applicable cosmetic plan codes that have no ledger record yet.
export function unsupportedToRecord(session, latest, notApplicable) {
  return cosmeticPlanCodes(session).filter((code) => notApplicable(code) && !latest.has(code));
}

// The grade a ledger record carries, or null when it has none.
export function recordGrade(record) {
  const grade = record?.metrics?.grade;
  return typeof grade === "string" && cosmeticGrades.includes(grade) ? grade : null;
}

// The preselected grades: each code's latest recorded grade, where there is one.
export function initialGrades(codes, latest) {
  const chosen = new Map();
  for (const code of codes) {
    const grade = recordGrade(latest.get(code));
    if (grade) chosen.set(code, grade);
  }
  return chosen;
}

export function allGraded(codes, chosen) {
  return codes.every((code) => chosen.has(code));
}

// Codes whose chosen grade differs from their latest record (or that have none).
export function changedCodes(codes, chosen, latest) {
  return codes.filter((code) => chosen.get(code) !== latest.get(code)?.metrics?.grade);
}

export function unsupportedResult(code, now) {
  return resultOf(code, now, now, { status: "UNSUPPORTED", reasonCode: "CAPABILITY_ABSENT", metrics: {} });
}

export function gradedResult(code, startedAt, completedAt, grade, confirmedBy) {
  return resultOf(code, startedAt, completedAt, { status: "PASS", confirmedBy, metrics: { grade } });
}

// Opens the grading page for `codes` (none: every cosmetic item of the plan).
// Answers "done" when the owner saved or went back, "stop" when the session
// refused a result (it has ended and the welcome screen is shown).
export async function cosmeticPage(codes) {
  const snapshot = state.currentSession;
  if (!snapshot) return "done";
  const platform = currentPlatform();
  const capabilities = currentCapabilities();
  const notApplicable = (code) => isNotApplicable(code, platform, capabilities);
  const latest = latestResults(snapshot);

  for (const code of unsupportedToRecord(snapshot, latest, notApplicable)) {
    if (!(await recordResult(unsupportedResult(code, serverNowIso())))) return "stop";
  }

  const toGrade = codesToGrade(snapshot, codes, notApplicable);
  if (toGrade.length === 0) return "done";

  const startedAt = serverNowIso();
  const chosen = initialGrades(toGrade, latest);
  const confirmedBy = confirmer(snapshot);
  const texts = state.texts;

  return new Promise((resolve, reject) => {
    let finished = false;
    const rows = new Map();

    const save = async () => {
      if (finished || !allGraded(toGrade, chosen)) return;
      finished = true;
      saveButton.disabled = true;
      try {
        for (const code of changedCodes(toGrade, chosen, latest)) {
          const result = gradedResult(code, startedAt, serverNowIso(), chosen.get(code), confirmedBy);
          if (!(await recordResult(result))) {
            resolve("stop");
            return;
          }
        }
        resolve("done");
      } catch (error) {
        reject(error);
      }
    };
    const back = () => {
      if (finished) return;
      finished = true;
      resolve("done");
    };

    const saveButton = buildButton(texts.v2.cosmeticSave, save, "primary", "cosmetic-save");
    const refreshSave = () => {
      saveButton.disabled = !allGraded(toGrade, chosen);
    };
    const choose = (code, grade) => {
      if (finished) return;
      chosen.set(code, grade);
      for (const button of rows.get(code)) button.classList.toggle("on", button.dataset.grade === grade);
      refreshSave();
    };

    const cards = toGrade.map((code) => {
      const buttons = cosmeticGrades.map((grade) =>
        buildElement(
          "button",
          {
            class: chosen.get(code) === grade ? "chip on" : "chip",
            type: "button",
            "data-grade": grade,
            onClick: () => choose(code, grade),
          },
          labelOrCode(texts.v2.grades, grade),
        ),
      );
      rows.set(code, buttons);
      return buildElement(
        "div",
        { class: "card", "data-code": code },
        buildElement("strong", {}, itemTitle(code, state.currentLocale)),
        buildElement("div", { class: "row wrap" }, ...buttons),
      );
    });

    mountPage(
      buildElement("h2", {}, labelOrCode(texts.v2.groups, "COSMETIC")),
      buildElement("p", {}, texts.v2.cosmetic),
      ...cards,
      buildElement(
        "div",
        { class: "row actions" },
        saveButton,
        buildButton(texts.back, back, "link", "cosmetic-back"),
      ),
    );
    refreshSave();
  });
}

registerCosmeticPage(cosmeticPage);
