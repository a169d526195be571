// Building blocks of the verdicts' result fields, shared by the automatic and
// the deep-test verdicts. Metrics are hashed into the submission, so how a
// member is copied decides the key set: `copy` writes a member only when the
// source has it (null included), `copyOrNull` always writes it.

export function isNumber(value) {
  return typeof value === "number" && Number.isFinite(value);
}

// Copies `from[key]` to `to[name]` when the source holds the member at all.
export function copy(to, name, from, key = name) {
  const value = from?.[key];
  if (value !== undefined) to[name] = value;
}

// Copies a member that is always written: null when absent or null.
export function copyOrNull(to, name, from, key = name) {
  const value = from?.[key];
  to[name] = value === undefined ? null : value;
}

// The fields handed to the runner: `reasonCode` only when there is one.
export function verdict(status, reasonCode, metrics) {
  const fields = { status };
  if (reasonCode) fields.reasonCode = reasonCode;
  fields.metrics = metrics;
  return fields;
}
