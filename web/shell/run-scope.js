// The run of tests whose pages are going on, as the shell's shared blocks
// see it. A run opens its scope as it starts. Once another top-level screen
// has taken the run's screens away, the scope is left, and from then on the
// run's pages can neither draw nor act, whatever they were waiting for:
//
// - the test card, the choice prompt and the overlays draw nothing (a choice
//   answers as abandoned at once);
// - a native command that takes a test a step further is not sent;
// - every wait of the run that the shell handed out (a native answer, a
//   pause) ends at once with the `leftRun` rejection, and a late answer is
//   dropped. The test runner takes that rejection as the owner having left.
//
// A left scope stays in force until its run has ended or the next run
// opens its own, so that a page still finishing sees its run as over.
// Pages know nothing of this; they draw and call through the shell as ever.
// What a left page cannot be told apart from is a later run's page: a page
// that resumes from a wait of its own (a timer, the camera) after the next
// run has begun is no longer held back here.

// The rejection of a wait, or of a step, of a run whose screens are gone.
export const leftRun = "RUN_LEFT";

let current = null;

// Opens the scope of a run that starts now. `leave` marks it left and ends
// its waits; `close` ends the scope with its run.
export function openRunScope() {
  const scope = { left: false, waits: new Set() };
  current = scope;
  return {
    leave() {
      if (scope.left) return;
      scope.left = true;
      const waits = [...scope.waits];
      scope.waits.clear();
      for (const end of waits) end();
    },
    close() {
      if (current === scope) current = null;
    },
  };
}

// Whether the run in scope has had its screens taken away.
export function runLeft() {
  return current !== null && current.left;
}

// Runs `start` (which begins a wait and answers its promise, or a value) as
// a wait of the run in scope. Answers a promise that settles as that one,
// unless the run's screens are taken first: then it rejects with `leftRun`
// there and then. Under a run already left, `start` is not run at all.
// Outside any run it is just `start`'s promise.
export function whileRunShown(start) {
  const scope = current;
  if (scope?.left) return Promise.reject(leftRun);
  const waited = new Promise((resolve) => resolve(start()));
  if (scope === null) return waited;
  return new Promise((resolve, reject) => {
    const end = () => reject(leftRun);
    scope.waits.add(end);
    waited.then(
      (value) => {
        scope.waits.delete(end);
        resolve(value);
      },
      (error) => {
        scope.waits.delete(end);
        reject(error);
      },
    );
  });
}
