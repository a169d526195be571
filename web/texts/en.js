// English texts of the page. Same keys, same order as the Vietnamese table
// (vi.js); a test keeps the two in step.
import { groupNumber } from "./format.js";

const start = "Check my computer";

export const en = {
  appName: "Merivolta Diagnostics",
  tagline: "Check your Mac's hardware before you sell it — quick, transparent, certified.",
  privacy:
    "The app only reads hardware facts of this computer (model, CPU, RAM, graphics, storage and SMART status, battery, ports). It never sends the serial number, computer name, accounts, Bluetooth device names or your files. Camera pictures and microphone audio are never saved or sent — only pass / fail results and measurements.",
  start,
  pairing: "Pairing code from staff (8 characters)",
  pair: "Pair",
  resume: "Resume session",
  starting: "Preparing the check session…",
  offline: "Offline — results are kept and sent when the connection is back.",
  rejected: "The server refused the result, please repeat",
  sessionEnded: (code) =>
    `Session ${code} has ended (expired, or created by an older version of the app). Press "${start}" to start a new session.`,
  device: "Device",
  dashboard: "Check overview",
  runAll: "Start testing (about 5–8 minutes)",
  continueRun: "Continue testing",
  next: "Next",
  review: "Review & submit",
  remaining: (count) => `${count} test(s) left`,
  submit: "Submit results",
  submitting: "Submitting the results…",
  submitted: "Results submitted",
  code: "Diagnostic code",
  certificate: "Certificate",
  newSession: "Start a new session",
  estimate: "Estimated price",
  needsInspection: "Staff inspection needed",
  selfReported: "Results reported by the computer itself (the desktop app has no device attestation yet).",
  expired: "The check session has expired.",
  error: "Something went wrong",
  start1: "Start",
  yes: "Yes",
  no: "No",
  normal: "Looks normal",
  problem: "There is a problem",
  notSure: "Not sure",
  skip: "Skip",
  back: "Back",

  request: {
    cardTitle: "Sell this computer to Merivolta",
    cardBody:
      "Send a buy-back request together with this check's results. Merivolta will contact you and send an offer, which you can accept or decline.",
    open: "Request a buy-back offer",
    contact: "Or contact us directly",
    contactOnly: "Contact Merivolta",
    callTitle: "Call us",
    zaloTitle: "Message on Zalo",
    scanToCall: "Scan with your phone camera to call.",
    scanToZalo: "Scan with your phone to open Zalo.",
    qrCall: "QR code to call Merivolta",
    qrZalo: "QR code to message Merivolta on Zalo",
    copyNumber: "Copy number",
    copyLink: "Copy link",
    copied: "Copied",
    openZalo: "Open Zalo",
    openTracking: "Open the tracking page",
    openCertificate: "Open the certificate",
    openFailed: "The browser could not be opened. Please use the address shown above.",
    requestCode: "Request code",
    track: "Track the request",
    title: "Buy-back request",
    intro:
      "Fill in your details so Merivolta can contact you and send an offer for this computer. The check results are attached automatically.",
    fullName: "Full name",
    phone: "Phone number",
    phoneHint: "For example: 0912 345 678",
    method: "How would you like the computer to be inspected?",
    methods: {
      IN_STORE: "I bring it to Merivolta",
      ON_SITE: "Merivolta comes to me",
    },
    address: "Address for the on-site check",
    note: "Note (optional)",
    consent: "I agree that Merivolta may contact me about this request.",
    submit: "Send request",
    sending: "Sending…",
    back: "Back",
    failed: "The request could not be sent. Please try again, or call / message Merivolta on Zalo.",
    errors: {
      NAME_REQUIRED: "Please enter your name.",
      PHONE_INVALID: "That is not a valid Vietnamese phone number.",
      METHOD_REQUIRED: "Please choose one option.",
      ADDRESS_REQUIRED: "Please enter the address for the on-site check.",
      CONSENT_REQUIRED: "Please agree so Merivolta can contact you.",
    },
    sentTitle: "Buy-back request sent",
    sentBody: "Merivolta will review the check results and send you an offer.",
    sentNext: "Keep this request code. The offer will appear right below and on the tracking page.",
    offerLoading: "Loading the offer…",
    offerOffline: "The offer could not be loaded. Check the connection, or open the tracking page.",
    offerNone: "Merivolta has not sent an offer for this request yet.",
    offerTitle: "Merivolta's offer",
    offerValid: "Valid until {time}",
    offerHint: "Open the tracking page to accept or decline the offer.",
    offerFinal: "Final buy-back price",
    offerAccepted: "You accepted the price of {amount}.",
    offerExpired: "The offer of {amount} has expired.",
    offerDeclined: "You did not accept the price of {amount}.",
    offerClosed: {
      CANCELLED: "This request was cancelled.",
      REJECTED: "Merivolta does not buy this device.",
    },
    answerOnPage: "Answer the offer",
  },

  statuses: {
    PASS: "Pass",
    FAIL: "Fail",
    MANUAL_REVIEW: "Needs review",
    UNSUPPORTED: "Not supported",
    PERMISSION_DENIED: "Permission denied",
    NOT_TESTED: "Skipped",
    INCONCLUSIVE: "Inconclusive",
  },

  v2: {
    model: "Model",
    cpu: "CPU",
    ram: "RAM",
    storage: "Storage",
    os: "Operating system",
    board: "Mainboard",
    ramModules: "Memory modules",
    gpu: "Graphics",
    display: "Display",
    battery: "Battery",
    wifi: "Wi‑Fi",
    health: "health left",
    wear: "wear",
    cycles: "cycles",
    service: "service recommended",
    biometricReason: "verify your fingerprint for the hardware check",
    refresh: "Read hardware again",
    unread:
      'Part of the hardware information could not be read (the computer is busy or blocked). The related tests will be recorded as "Inconclusive" — press "Read hardware again" to retry.',
    retry: "Test again",
    markReview: "Mark for review",
    details: "Details",
    evidence: "Evidence (measurements)",
    method: "Verification",
    attempt: "Attempt",
    reason: "Reason",
    notApplicable: "This computer does not have this hardware",
    progress: (done, total) => `${done}/${total} done`,
    elapsed: (seconds) => `tested for ${Math.floor(seconds / 60)} min ${seconds % 60} s`,
    timeHint:
      "The whole check takes about 5–8 minutes. The deep tests (CPU + RAM under heavy load) run in the background while you do the guided tests.",
    reading: "Reading the hardware information…",
    startingHint:
      "The app is reading this computer's hardware and creating the check session. It usually takes 5–30 seconds; a computer with security software may need about a minute. Please keep the app open.",
    busyElapsed: (seconds) => `Waited ${seconds} s.`,
    busySlow: "The computer is answering slowly — the app is still working, please wait.",
    btScanning: "Scanning for nearby Bluetooth signals (6 seconds)…",
    btScanningMac:
      'Scanning for nearby Bluetooth signals (6 seconds)… If macOS asks for Bluetooth access, choose "Allow".',
    loadRunning:
      "CPU and RAM are running under heavy load to check their stability (65 seconds in total). The computer may get warm and the fans loud — that is normal.",
    loadProgress: (secondsLeft, threads, errors) =>
      `${secondsLeft} s left · ${threads} threads running · ${errors} errors`,
    loadStopping: "Stopping the heavy-load test and collecting the results…",
    ioTesting:
      "Testing the drive: writing a temporary file (64–256 MB), reading it back and comparing every part with what was written. The temporary file is removed right after. Do not close the app.",
    memTesting:
      "Testing RAM: writing and reading back several data patterns over free memory (up to 40 seconds). Do not close the app.",
    gpuTesting:
      "Testing the graphics card: rendering continuously and checking every pixel against the correct result (about 6 seconds).",
    cameraOpening: "Opening the camera…",
    micOpening: "Opening the microphone…",
    cameraBuiltIn: "This test uses the computer's built-in camera, not an iPhone or iPad camera.",
    chargingShort: "charging",
    retake: "Retake",
    portIntro: {
      DESKTOP_PORT_USB:
        "Have a USB accessory ready (a flash drive, mouse, external drive…). After pressing Start, plug it into the USB / Thunderbolt port to check.",
      DESKTOP_PORT_DISPLAY:
        "Have an external display or TV and its cable ready. After pressing Start, plug the display into the video output (HDMI or Thunderbolt / USB-C).",
      DESKTOP_PORT_SDCARD:
        "Have an SD card ready. After pressing Start, insert it into the computer's SD card slot.",
      DESKTOP_PORT_AUDIO:
        "Have wired headphones ready (3.5 mm plug). After pressing Start, plug them into the computer's headphone jack.",
      NET_ETHERNET:
        "Have a network cable ready that is connected to a router or switch. After pressing Start, plug it into the computer's Ethernet port.",
    },
    portWaiting: "Waiting for the computer to detect the accessory…",
    portReplug: "If the accessory is already plugged in, unplug it and plug it in again.",
    portNoAccessory: "I have no accessory to test with",
    portNotDetected: "Plugged in but not detected",
    partsIntro:
      "Parts history check: macOS records the parts that were replaced (battery, display, camera…) and whether they are genuine Apple parts.",
    partsAsk:
      'Open the Apple menu > About This Mac > More Info (or System Settings > General > About) and look for "Parts and Service History". What does it show?',
    partsNone: "No entry",
    partsGenuine: "Genuine Apple part",
    partsUsed: "Used part",
    partsUnknown: "Unknown part",
    trueToneIntro:
      "True Tone check: the screen turns fully white; switch True Tone off and on and watch whether the white turns warmer or cooler.",
    trueToneHow:
      "Open Control Centre > Display (or System Settings > Displays) and switch True Tone off and on a few times. Does the white change its tint?",
    trueToneChanged: "The white changed tint",
    trueToneNoChange: "No visible change",
    trueToneNoSwitch: "There is no True Tone switch",
    backlightIntro: "Keyboard backlight check. Best done in a dim place.",
    backlightAsk:
      "Turn the keyboard backlight up (with the keyboard-light key or Control Centre > Keyboard Brightness). Do all keys light up evenly?",
    backlightEven: "All keys light evenly",
    backlightPartial: "Only partly / unevenly lit",
    backlightNone: "No light at all",
    biometric:
      "Fingerprint sensor check (Touch ID): when the macOS prompt appears, rest an enrolled finger on the Touch ID button.",
    biometricWaiting: "Waiting for a fingerprint… Rest your finger on the Touch ID sensor (top right of the keyboard).",
    biometricHow: "Rest the finger lightly on the sensor; there is no need to press.",
    biometricSensor: "Fingerprint sensor",
    biometricPin: "Do not type the password — only a fingerprint counts for this test.",
    bioEnroll:
      'No fingerprint is enrolled on this Mac. Open System Settings > Touch ID & Password, add a fingerprint, then come back and press "Try again".',
    bioOpenSettings: "Open Touch ID settings",
    bioRetry: "Try again",
    bioCannotEnroll: "I can't add a fingerprint",
    bioCleanup:
      "The Touch ID check is done. Before handing the Mac over, delete the fingerprint you just added in System Settings > Touch ID & Password.",
    bioOk: "Got it",
    cosmetic: "Look at each part carefully in good light and choose the grade that fits it best.",
    cosmeticSave: "Save grades",
    keyboardSize: "Keyboard size",
    keyboardCompact: "Compact (no number pad)",
    keyboardFull: "Full (with number pad)",
    keyboardOptional: "Extra key — optional",
    keyboardOptionalHint: "Keys with a dashed outline are extra keys and optional.",
    keyboardOptionalCount: (pressed, total) => `extra keys ${pressed}/${total}`,
    keyboardTouchBarHint:
      "This Mac has a Touch Bar: tap each F key on it in turn (hold fn to show the F keys).",
    keyboardFnHint:
      "The top-row keys may do their macOS function (brightness, volume…) instead of F1–F12; the app still records them. If a key does not light up, hold fn and press it again.",
    keyboardFnConfirm: "The remaining F keys work",
    keyboardWinHint: "On Windows some keys (Windows, Print Screen) may need a second press.",
    keyboardF11Confirm: "F11 shows the desktop — the key works",
    keyboardFnAsk: (keys) =>
      `Do ${keys} do their macOS function (e.g. F11 shows the desktop, F1/F2 change brightness, F10–F12 change volume)?`,
    keyboardFnWorks: "Yes, they work",
    keyboardFnBroken: "No, a key is broken",
    pIntro:
      "Move the pointer over every cell, left-click, right-click, scroll up and down, then click and drag a little.",
    pIntroSurface:
      "Slide a finger over the whole trackpad until every cell in the drawing turns green, then left-click, right-click, scroll up and down, and click and drag.",
    pGrid: "Cover every cell",
    pSurface: "Touch the whole trackpad",
    pSurfaceCaption: "This Mac's trackpad — green cells have been touched",
    pLeft: "Left click",
    pRight: "Right click (two-finger click)",
    pScroll: "Scroll up and down",
    pDrag: "Click and drag",
    pConfined:
      "The pointer is kept inside this drawing so a tap cannot land somewhere else. Press Esc (or any key) to free it and use the buttons on the right. After 20 seconds without a new cell the pointer is freed by itself.",
    pReleased: 'The pointer is free. Press "Hold the pointer again" to go on testing on the drawing.',
    pConfineAgain: "Hold the pointer again",
    pNoSurface:
      "No touches have arrived from the trackpad yet. Touch the trackpad to show its real surface; if that does not work, do the test on this grid.",
    gesture: "On the trackpad, pinch / spread two fingers (zoom out, zoom in), then swipe sideways with two fingers.",
    gestureSurface:
      "Put two fingers on the trackpad and pinch / spread, then swipe sideways. The drawing below shows the fingers the trackpad sees.",
    gestureWinHint: "On Windows, precision touchpad gestures must be turned on in Settings.",
    gestureMacHint: "If nothing registers, check System Settings > Trackpad > Scroll & Zoom.",
    pinch: "Pinch / spread two fingers",
    swipe: "Two-finger swipe sideways",
    fingers: "fingers",
    fingersNow: (count) =>
      count === 2
        ? "The trackpad sees 2 fingers — pinch / spread or swipe sideways"
        : count === 0
          ? "Put TWO fingers on the trackpad"
          : `The trackpad sees ${count} finger${count === 1 ? "" : "s"} — exactly 2 are needed`,
    gestureProblem: "Gestures don't work",
    forceIntro:
      "Force Touch check: in each corner of the trackpad, click normally, then press harder for a force click (you feel a second click).",
    forceHowCorners:
      "Put one finger in a corner of the trackpad, click, then press harder. Do all four corners; the corner's tile turns green.",
    forceHowGuided:
      "Follow the corner shown: put a finger in that corner of the trackpad, click, then press harder; lift the finger to move on to the next corner.",
    forceAt: (corner) => `Click, then force click at: ${corner}`,
    forceMove: "Put one finger in a corner of the trackpad",
    forceClick: "Click",
    forceDeep: "Force",
    forceProblem: "Force click doesn't work",
    forceHaptic: "Each time you clicked and pressed harder, did you feel a clear click under your finger?",
    forceHapticYes: "Yes, clearly",
    forceHapticNo: "No, I felt nothing",
    forceCorner: {
      TL: "Top left",
      TR: "Top right",
      BL: "Bottom left",
      BR: "Bottom right",
    },
    verdict: {
      title: "Hardware health conclusions",
      notRun: "Not run",
      ram: "RAM",
      gpu: "Graphics card",
      storage: "Drive (SSD / HDD)",
      battery: "Battery",
      thermal: "Temperature",
      bluetooth: "Bluetooth",
      account: "Account lock / MDM",
      load: "Heavy load (CPU + RAM)",
      io: "Drive write / read",
      loadDetail: (threads, seconds, errors, drop) =>
        `${threads} threads · ${seconds} s · ${errors} errors` +
        (drop !== null && drop !== undefined ? ` · work rate down ${drop}%` : ""),
      ioDetail: (sizeMb, write, read) =>
        `${sizeMb} MB identical` +
        (write !== null && write !== undefined && read !== null && read !== undefined
          ? ` · write ${Math.round(write)} · read ${Math.round(read)} MB/s`
          : ""),
      ramDetail: (testedMb, passes, errors) =>
        `${testedMb >= 1024 ? `${(testedMb / 1024).toFixed(1)} GB` : `${testedMb} MB`} · ${passes} write/verify passes · ${errors} errors`,
      gpuDetail: (renderer, frames, pixelErrors) =>
        `${renderer} · ${frames} frames · ${pixelErrors} pixel errors`,
      wear: "wear",
      health: "health left",
      healthOs: "OS reports",
      healthMeasured: "measured from capacity",
      devices: (count) => `${count} devices seen`,
      speedLimit: (percent) =>
        typeof percent === "number" && percent < 100
          ? `CPU limited to ${percent}%`
          : "CPU not throttled for heat",
    },
    spec: {
      machine: "Computer",
      performance: "Configuration",
      storageTitle: "Storage",
      other: "Display · Battery · Network",
      model: "Model",
      os: "Operating system",
      board: "Mainboard",
      bios: "BIOS",
      cpu: "CPU",
      cores: (physical, logical) =>
        physical ? `${physical} cores / ${logical} threads` : `${logical} threads`,
      ram: "RAM",
      slot: (number) => `Module ${number}`,
      gpu: "Graphics",
      drive: "Drive",
      wear: "wear",
      hours: "power-on hours",
      written: "Written",
      display: "Display",
      battery: "Battery",
      health: "health left",
      healthOs: "OS reports",
      healthMeasured: "measured from capacity",
      cycles: "cycles",
      charging: "charging",
      wifi: "Wi‑Fi",
      account: "Account lock",
      findMyOn: "Find My (Activation Lock) is ON",
      findMyOff: "Find My is off",
      managed: "managed by an organisation (MDM)",
      notManaged: "not remotely managed",
      batteryHours: (hours, age) =>
        `battery in use for ${groupNumber(hours, "en-US")} h` +
        (age ? ` (≈ ${age.years > 0 ? `${age.years} y ` : ""}${age.months} m)` : ""),
      batteryMade: (date) => `made ${date}`,
    },
    groups: {
      AUTO: "Automatic (read from the system)",
      GUIDED: "Guided",
      PORTS: "Ports",
      COSMETIC: "Cosmetic",
    },
    methods: {
      AUTO_VERIFIED: "Automatic (reported by the OS)",
      ASSISTED_VERIFIED: "Assisted (observed by the tester)",
      MANUAL_CONFIRMED: "Confirmed by user / staff",
      SERVER_VERIFIED: "Verified by the server",
    },
    grades: {
      PRISTINE: "Like new",
      LIGHT_WEAR: "Light scratches",
      MODERATE_WEAR: "Moderate scratches",
      HEAVY_WEAR: "Heavy scratches",
      CRACKED: "Cracked",
      DAMAGED: "Dented / damaged",
    },
  },

  t: {
    auto: "Checking automatically…",
    colors:
      "The screen shows 7 full-screen colours. Click or press Space to move on. Look for dead pixels, lines, discoloration.",
    colorsAsk: "Did you see dead pixels, lines, stains or discoloration on the screen?",
    speaker: "The computer plays a beep on the left speaker, then on the right one. Turn the volume up enough to hear it.",
    speakerAsk: "Did you hear both tones clearly, left then right, without crackling?",
    oneSide: "Only one side",
    mic: "Talk or clap near the computer for 5 seconds.",
    micListening: "Listening… talk or clap.",
    camera:
      "The front camera turns on, counts 3 – 2 – 1 and takes one photo for you to check. The photo stays on this screen — never saved or sent.",
    cameraAsk: "Is the photo sharp, without smudges, lines or odd spots?",
    charging:
      "Press Start, then UNPLUG the charger and PLUG it back in. The app reacts as soon as it sees the plug (30 seconds at most).",
    chargingStepOut: "Unplug the charger",
    chargingStepIn: "Plug the charger back in",
    chargingWait: "Waiting for the computer to see the charger…",
    chargingPlugged: "Charger connected",
    chargingUnplugged: "Charger unplugged",
    chargingLeft: (seconds) => `${seconds} s left`,
    chargingNoCharger: "I have no charger",
    chargingFail: "Plugged back in but not charging",
    keyboard:
      "Press every key of the keyboard in turn; each key turns green when it is received. The test completes by itself once every key is in.",
    keyboardMissing: "Some keys don't register",
    pointer: "Pointer / trackpad",
    zones: "cells",
    left: "Left",
    right: "Right",
    scrollUp: "Scroll up",
    scrollDown: "Scroll down",
    pointerProblem: "Something doesn't work",
  },
};
