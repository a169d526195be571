// Model of the Force Touch test: in each corner of the trackpad a normal
// click (pressure 1) and a force click (pressure 2). When the trackpad's own
// touches reach the page, the corner of a press is known from the finger's
// position; otherwise the page names the corner and trusts the user to be
// there. Pure: the page feeds it contacts, pressures and clicks.

// Order of guidance and of every list in the metrics.
export const forceCorners = Object.freeze(["TL", "TR", "BL", "BR"]);

// A finger that lifted keeps its corner this long, so the force click that
// follows a lift-and-press still lands in the same corner.
const cornerMemoryMs = 4000;

// The corner of a contact at (x, y), both 0..1 with y from the top edge, or
// null in the middle bands.
export function cornerOf(x, y) {
  if (!Number.isFinite(x) || !Number.isFinite(y)) return null;
  const column = x <= 0.38 ? "L" : x >= 0.62 ? "R" : null;
  const row = y <= 0.38 ? "T" : y >= 0.62 ? "B" : null;
  return column && row ? row + column : null;
}

function round2(value) {
  return Math.round(value * 100) / 100;
}

export class ForceTouchTracker {
  constructor() {
    this.clickSeen = false;
    this.forceClickSeen = false;
    this.maxForce = 0;
    this.events = 0;
    this.corners = Object.fromEntries(forceCorners.map((c) => [c, { click: false, force: false, maxForce: 0 }]));
    this.positionVerified = false;
    this.current = null;
    this.seenAt = -Infinity;
  }

  setContacts(contacts, now = Date.now()) {
    this.positionVerified = true;
    const list = Array.isArray(contacts) ? contacts : [];
    if (list.length === 1) {
      const [x, y] = Array.isArray(list[0]) ? list[0] : [];
      this.current = cornerOf(x, y);
      this.seenAt = now;
    } else if (list.length > 1 || now - this.seenAt > cornerMemoryMs) {
      this.current = null;
    }
  }

  // The corner the page asks for; ignored once real positions are known.
  setGuided(corner) {
    if (!this.positionVerified) this.current = corner ?? null;
  }

  credit(value) {
    this.maxForce = Math.max(this.maxForce, value);
    if (value >= 1) this.clickSeen = true;
    if (value >= 2) this.forceClickSeen = true;
    const corner = this.current ? this.corners[this.current] : null;
    if (corner) {
      corner.maxForce = Math.max(corner.maxForce, value);
      if (value >= 1) corner.click = true;
      if (value >= 2) corner.force = true;
    }
  }

  force(value) {
    if (typeof value !== "number" || !Number.isFinite(value)) return;
    this.events += 1;
    this.credit(value);
  }

  forceDown() {
    this.events += 1;
    this.credit(2);
  }

  click() {
    this.credit(1);
  }

  cornerDone(corner) {
    const c = this.corners[corner];
    return Boolean(c && c.click && c.force);
  }

  get nextCorner() {
    return forceCorners.find((c) => !this.cornerDone(c)) ?? null;
  }

  get complete() {
    return forceCorners.every((c) => this.cornerDone(c));
  }

  metrics() {
    return {
      clickSeen: this.clickSeen,
      forceClickSeen: this.forceClickSeen,
      maxForce: round2(this.maxForce),
      forceEvents: this.events,
      cornersTotal: forceCorners.length,
      cornersClicked: forceCorners.filter((c) => this.corners[c].click).length,
      cornersForceClicked: forceCorners.filter((c) => this.corners[c].force).length,
      cornersMissing: forceCorners.filter((c) => !this.cornerDone(c)),
      cornerMaxForce: Object.fromEntries(forceCorners.map((c) => [c, round2(this.corners[c].maxForce)])),
      positionVerified: this.positionVerified,
    };
  }
}
