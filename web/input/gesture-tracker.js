// Model of the gesture test: a two-finger pinch and a two-finger sideways
// swipe. The page's own events (wheel, WebKit gesture events, viewport zoom)
// are counted always; when the trackpad's touches reach the page, the
// native capture's own pinch and swipe flags decide, since the page's events
// can also come from a mouse.

// A scale change of up to 5 % is hand tremor, not a pinch. The comparison
// allows for binary rounding, so that a scale of 1.05 (whose distance from 1
// is a hair above 0.05 in floating point) stays below the line.
function isPinchScale(scale) {
  return Number.isFinite(scale) && Math.abs(scale - 1) - 0.05 > 1e-9;
}
// Horizontal wheel distance that makes a swipe.
const swipeDistance = 40;

export class GestureTracker {
  constructor() {
    this.pinchSeen = false;
    this.horizontalScrollSeen = false;
    this.wheelEvents = 0;
    this.ctrlWheelEvents = 0;
    this.gestureEvents = 0;
    this.viewportZoomEvents = 0;
    this.maxAbsDeltaX = 0;
    this.sumX = 0;
    this.native = null;
  }

  setNative(record) {
    if (record?.present === true) this.native = record;
  }

  wheel(deltaX, deltaY, ctrlKey) {
    const dx = Number.isFinite(deltaX) ? deltaX : 0;
    const dy = Number.isFinite(deltaY) ? deltaY : 0;
    this.wheelEvents += 1;
    if (ctrlKey) {
      // The system turns a trackpad pinch into wheel events with the
      // control key held.
      this.ctrlWheelEvents += 1;
      if (dy !== 0) this.pinchSeen = true;
      return;
    }
    this.maxAbsDeltaX = Math.max(this.maxAbsDeltaX, Math.abs(dx));
    if (Math.abs(dx) > Math.abs(dy)) this.sumX += Math.abs(dx);
    if (this.sumX >= swipeDistance) this.horizontalScrollSeen = true;
  }

  gesture(scale) {
    this.gestureEvents += 1;
    if (isPinchScale(scale)) this.pinchSeen = true;
  }

  viewportZoom(scale) {
    this.viewportZoomEvents += 1;
    if (isPinchScale(scale)) this.pinchSeen = true;
  }

  get pinchOk() {
    return this.native ? this.native.pinchSeen === true : this.pinchSeen;
  }

  get swipeOk() {
    return this.native ? this.native.swipeSeen === true : this.horizontalScrollSeen;
  }

  get complete() {
    return this.pinchOk && this.swipeOk;
  }

  metrics() {
    const out = {
      pinchSeen: this.pinchOk,
      horizontalScrollSeen: this.swipeOk,
      wheelEvents: this.wheelEvents,
      ctrlWheelEvents: this.ctrlWheelEvents,
      gestureEvents: this.gestureEvents,
      viewportZoomEvents: this.viewportZoomEvents,
      maxAbsDeltaX: Math.round(this.maxAbsDeltaX),
    };
    if (this.native) {
      Object.assign(out, {
        surfaceSource: this.native.source ?? null,
        nativePinch: this.native.pinchSeen === true,
        nativeSwipe: this.native.swipeSeen === true,
        maxContacts: this.native.maxContacts,
        touchpadReports: this.native.reports,
      });
    }
    return out;
  }
}
