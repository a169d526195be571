// The fingerprint page: asks the owner to rest an enrolled finger on the
// sensor while the native side runs the system's fingerprint prompt, and
// records the outcome. When no fingerprint is enrolled yet it walks the owner
// through adding one in the system settings and tries again; after a
// success obtained that way it reminds the owner to delete that fingerprint
// before the Mac changes hands.
import { state } from "../shell/state.js";
import { buildElement } from "../shell/dom.js";
import { currentPlatform } from "../shell/helpers.js";
import { nativeCommands } from "../shell/native-commands.js";
import { askChoice, introChoices, showTestCard } from "../shell/testcard.js";
import { errorText } from "./logic.js";
import { registerGuidedPage } from "./registry.js";

export const biometricCode = "BIOMETRIC_AUTH";

// The result fields of an outcome of the fingerprint prompt. `kind` is the
// sensor kind the hardware report names (or null); `expected` says the model
// is built with a fingerprint sensor.
export function biometricFields(outcome, kind, { enrolledDuringTest = false, expected = false } = {}) {
  const metrics = { outcome, kind };
  if (enrolledDuringTest) metrics.enrolledDuringTest = true;
  if (outcome === "AUTH_SUCCESS") return { status: "PASS", permissionState: "GRANTED", metrics };
  if (outcome === "UNAVAILABLE" && expected) {
    return {
      status: "MANUAL_REVIEW",
      reasonCode: "SENSOR_EXPECTED_NOT_AVAILABLE",
      metrics: { ...metrics, expected: true },
    };
  }
  if (outcome === "AUTH_FAILED") {
    return { status: "FAIL", permissionState: "GRANTED", reasonCode: "AUTH_FAILED", metrics };
  }
  return { status: "INCONCLUSIVE", reasonCode: outcome, metrics };
}

// The result fields when the prompt command itself failed (no answer in
// time, a worker that died).
export function biometricErrorFields(error, kind) {
  return {
    status: "INCONCLUSIVE",
    reasonCode: "BIOMETRIC_ERROR",
    metrics: { outcome: "UNAVAILABLE", kind, error: errorText(error).slice(0, 60) },
  };
}

// What the hardware report says of the sensor: its kind and whether the
// model is built with one.
export function biometricReportFacts(report) {
  const section = report?.biometric?.value;
  return {
    kind: typeof section?.kind === "string" ? section.kind : null,
    expected: section?.expected === true,
  };
}

function paragraph(text, className) {
  return buildElement("p", className ? { class: className } : {}, text);
}

// One fingerprint prompt: { outcome } or { error } when the command failed.
async function tryOnce(code) {
  showTestCard(code, [paragraph(state.texts.v2.biometricWaiting, "muted")]);
  try {
    return { outcome: await nativeCommands.authenticateBiometric(state.currentLocale) };
  } catch (error) {
    return { error };
  }
}

async function runFingerprint(code, finish) {
  const texts = state.texts;
  const { kind, expected } = biometricReportFacts(state.currentReport);

  let attempt = await tryOnce(code);
  if ("error" in attempt) return finish(biometricErrorFields(attempt.error, kind));
  let outcome = attempt.outcome;
  let enrolledDuringTest = false;

  while (outcome === "NOT_ENROLLED" && currentPlatform() === "MACOS") {
    const choice = await askChoice(code, [paragraph(texts.v2.bioEnroll)], [
      { value: "open", label: texts.v2.bioOpenSettings, variant: "primary" },
      { value: "retry", label: texts.v2.bioRetry, variant: "secondary" },
      { value: "skip", label: texts.v2.bioCannotEnroll, variant: "link" },
    ]);
    if (choice === "skip") break;
    if (choice === "open") {
      // Settings that do not open leave the owner the same three choices.
      await nativeCommands.openBiometricSettings().catch(() => false);
      continue;
    }
    // A choice abandoned because another screen took the card away: the
    // owner has left, nothing is tried again.
    if (choice !== "retry") return "stop";
    attempt = await tryOnce(code);
    if ("error" in attempt) return finish(biometricErrorFields(attempt.error, kind));
    outcome = attempt.outcome;
    enrolledDuringTest = outcome !== "NOT_ENROLLED";
  }

  if (outcome === "AUTH_SUCCESS" && enrolledDuringTest) {
    await askChoice(code, [paragraph(texts.v2.bioCleanup)], [
      { value: "ok", label: texts.v2.bioOk, variant: "primary" },
    ]);
  }
  return finish(biometricFields(outcome, kind, { enrolledDuringTest, expected }));
}

export async function biometricPage(code, finish, handleIntro) {
  const choice = await askChoice(code, [paragraph(state.texts.v2.biometric)], introChoices());
  return handleIntro(choice, () => runFingerprint(code, finish));
}

registerGuidedPage(biometricCode, biometricPage);
