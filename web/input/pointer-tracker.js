// Model of the pointer test: which zones of a grid the pointer has crossed,
// the clicks, scrolls and drag it has seen, and (on a Mac whose trackpad
// touches reach the page) the last picture of the trackpad surface. Pure: the
// page feeds it points and events and reads its flags and metrics.

// A press that travels at least this far while held counts as a drag.
const dragDistancePx = 150;

function distance(ax, ay, bx, by) {
  return Math.hypot(bx - ax, by - ay);
}

function clampIndex(value, count) {
  if (!Number.isFinite(value)) return 0;
  return Math.min(count - 1, Math.max(0, value));
}

export class PointerTracker {
  constructor(cols = 3, rows = 3) {
    this.cols = cols;
    this.rows = rows;
    this.visited = new Set();
    this.leftClicks = 0;
    this.rightClicks = 0;
    this.scrolledUp = false;
    this.scrolledDown = false;
    this.dragSeen = false;
    this.moves = 0;
    this.surface = null;
    this.last = null;
    this.dragFrom = null;
    this.extra = {};
  }

  // The zone under (x, y) in an area of w x h; points outside the area land
  // in the nearest edge zone.
  zoneOf(x, y, w, h) {
    const column = clampIndex(Math.floor((x / Math.max(1, w)) * this.cols), this.cols);
    const row = clampIndex(Math.floor((y / Math.max(1, h)) * this.rows), this.rows);
    return row * this.cols + column;
  }

  down(x, y) {
    this.dragFrom = { x, y };
  }

  up() {
    this.dragFrom = null;
  }

  // The pointer left the area: the next move starts a new path instead of
  // joining the old one across the gap.
  lift() {
    this.last = null;
  }

  move(x, y, w, h, pressed = false) {
    this.moves += 1;
    if (pressed && this.dragFrom && distance(this.dragFrom.x, this.dragFrom.y, x, y) >= dragDistancePx) {
      this.dragSeen = true;
    }
    if (!pressed) this.dragFrom = null;

    // Pointer events come at the screen's refresh rate, so a fast sweep
    // jumps over zones; every zone on the straight line between the two
    // samples counts as crossed.
    const from = this.last ?? { x, y };
    const step = Math.min(w / this.cols, h / this.rows) / 4;
    const n = Math.max(1, Math.ceil(distance(from.x, from.y, x, y) / Math.max(1, step)));
    for (let i = 1; i <= n; i += 1) {
      const px = from.x + ((x - from.x) * i) / n;
      const py = from.y + ((y - from.y) * i) / n;
      this.visited.add(this.zoneOf(px, py, w, h));
    }
    this.last = { x, y };
  }

  // A control-click is the system's secondary click on a Mac; it proves
  // neither button, so it counts as neither.
  click(button, ctrlKey = false) {
    if (button === 0 && !ctrlKey) this.leftClicks += 1;
    else if (button === 2) this.rightClicks += 1;
  }

  wheel(deltaY) {
    if (deltaY < 0) this.scrolledUp = true;
    else if (deltaY > 0) this.scrolledDown = true;
  }

  setSurface(record) {
    if (record?.present === true) this.surface = record;
  }

  get surfaceMode() {
    return this.surface !== null;
  }

  get surfaceComplete() {
    if (!this.surface) return false;
    const total = this.surface.cols * this.surface.rows;
    return total > 0 && this.surface.touchedCount === total;
  }

  get gridComplete() {
    return this.surfaceMode ? this.surfaceComplete : this.visited.size === this.cols * this.rows;
  }

  get complete() {
    return (
      this.gridComplete &&
      this.leftClicks >= 1 &&
      this.rightClicks >= 1 &&
      this.scrolledUp &&
      this.scrolledDown &&
      this.dragSeen
    );
  }

  metrics() {
    const out = {
      zonesTotal: this.cols * this.rows,
      zonesVisited: this.visited.size,
      grid: `${this.cols}x${this.rows}`,
      leftClicks: this.leftClicks,
      rightClicks: this.rightClicks,
      scrolledUp: this.scrolledUp,
      scrolledDown: this.scrolledDown,
      dragSeen: this.dragSeen,
      moves: this.moves,
    };
    if (this.surface) {
      const s = this.surface;
      Object.assign(out, {
        surfaceSource: s.source ?? null,
        surfaceGrid: `${s.cols}x${s.rows}`,
        surfaceCellsTotal: s.cols * s.rows,
        surfaceCellsTouched: s.touchedCount,
        maxContacts: s.maxContacts,
        touchpadReports: s.reports,
      });
    }
    return { ...out, ...this.extra };
  }
}
