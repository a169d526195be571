// One import point for the page's backend side: the client (requests,
// `ApiError`, health probe, buy-back calls) and the session operations.
export * from "./backend-client.js";
export * from "./backend-session.js";
