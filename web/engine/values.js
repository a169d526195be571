// Small checks on values read from outside (stored records, replies,
// reports).

// A JSON object: not null, not a list.
export function isRecord(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}
