// One import point for the page: the test engine's vocabulary, rules,
// validator, digests and port helpers.
export * from "./catalogue.js";
export * from "./evidence.js";
export * from "./validator.js";
export * from "./iso-time.js";
export * from "./canonical.js";
export * from "./sha256.js";
export * from "./digest.js";
export * from "./ports.js";
