// Vietnamese texts of the page. The English table (en.js) holds the same keys
// in the same order; a test keeps the two in step.
import { groupNumber } from "./format.js";

const start = "Tự kiểm tra máy của tôi";

export const vi = {
  appName: "Merivolta Diagnostics",
  tagline: "Kiểm tra phần cứng máy Mac trước khi bán lại — nhanh, minh bạch, có chứng nhận.",
  privacy:
    "Ứng dụng chỉ đọc thông tin phần cứng của chính máy này (model, CPU, RAM, card đồ hoạ, ổ lưu trữ và tình trạng SMART, pin, cổng kết nối). Không gửi số serial, tên máy, tài khoản, tên thiết bị Bluetooth hay tệp của bạn. Hình camera và âm thanh micro không được lưu hay gửi đi — chỉ gửi kết quả đạt / lỗi và các số đo.",
  start,
  pairing: "Mã ghép nối từ nhân viên (8 ký tự)",
  pair: "Ghép nối",
  resume: "Tiếp tục phiên",
  starting: "Đang chuẩn bị phiên kiểm tra…",
  offline: "Mất kết nối — kết quả được giữ lại và sẽ gửi khi có mạng.",
  rejected: "Máy chủ không nhận kết quả, vui lòng làm lại",
  sessionEnded: (code) =>
    `Phiên ${code} đã kết thúc (hết hạn, hoặc được tạo bằng bản ứng dụng cũ). Hãy bấm "${start}" để bắt đầu phiên mới.`,
  device: "Thiết bị",
  dashboard: "Tổng quan kiểm tra",
  runAll: "Bắt đầu kiểm tra (khoảng 5–8 phút)",
  continueRun: "Tiếp tục kiểm tra",
  next: "Tiếp",
  review: "Xem lại & gửi",
  remaining: (count) => `Còn ${count} bài chưa làm`,
  submit: "Gửi kết quả",
  submitting: "Đang gửi kết quả…",
  submitted: "Đã gửi kết quả",
  code: "Mã chẩn đoán",
  certificate: "Chứng nhận",
  newSession: "Bắt đầu phiên mới",
  estimate: "Giá ước tính",
  needsInspection: "Cần nhân viên kiểm tra thêm",
  selfReported: "Kết quả do máy tự báo cáo (bản máy tính chưa có xác thực thiết bị).",
  expired: "Phiên kiểm tra đã hết hạn.",
  error: "Đã có lỗi",
  start1: "Bắt đầu",
  yes: "Có",
  no: "Không",
  normal: "Bình thường",
  problem: "Có vấn đề",
  notSure: "Không chắc",
  skip: "Bỏ qua",
  back: "Quay lại",

  request: {
    cardTitle: "Bán lại máy này cho Merivolta",
    cardBody:
      "Gửi yêu cầu thu mua kèm kết quả kiểm tra này. Merivolta sẽ liên hệ và gửi báo giá; anh/chị có thể đồng ý hoặc từ chối.",
    open: "Gửi yêu cầu thu mua",
    contact: "Hoặc liên hệ trực tiếp",
    contactOnly: "Liên hệ Merivolta",
    callTitle: "Gọi điện",
    zaloTitle: "Nhắn Zalo",
    scanToCall: "Quét mã bằng camera điện thoại để gọi.",
    scanToZalo: "Quét mã bằng điện thoại để mở Zalo.",
    qrCall: "Mã QR để gọi Merivolta",
    qrZalo: "Mã QR để nhắn Zalo cho Merivolta",
    copyNumber: "Chép số điện thoại",
    copyLink: "Chép đường dẫn",
    copied: "Đã chép",
    openZalo: "Mở Zalo",
    openTracking: "Mở trang theo dõi",
    openCertificate: "Mở chứng nhận",
    openFailed: "Không mở được trình duyệt. Hãy dùng địa chỉ hiển thị bên trên.",
    requestCode: "Mã yêu cầu",
    track: "Theo dõi yêu cầu",
    title: "Yêu cầu thu mua máy",
    intro:
      "Điền thông tin để Merivolta liên hệ và gửi báo giá cho máy này. Kết quả kiểm tra được gửi kèm tự động.",
    fullName: "Họ và tên",
    phone: "Số điện thoại",
    phoneHint: "Ví dụ: 0912 345 678",
    method: "Anh/chị muốn kiểm định máy theo cách nào?",
    methods: {
      IN_STORE: "Mang máy đến Merivolta",
      ON_SITE: "Merivolta đến tận nơi",
    },
    address: "Địa chỉ kiểm tra tận nơi",
    note: "Ghi chú (không bắt buộc)",
    consent: "Tôi đồng ý để Merivolta liên hệ với tôi về yêu cầu này.",
    submit: "Gửi yêu cầu",
    sending: "Đang gửi…",
    back: "Quay lại",
    failed: "Chưa gửi được yêu cầu. Vui lòng thử lại, hoặc gọi / nhắn Zalo cho Merivolta.",
    errors: {
      NAME_REQUIRED: "Vui lòng nhập họ tên.",
      PHONE_INVALID: "Số điện thoại Việt Nam không hợp lệ.",
      METHOD_REQUIRED: "Vui lòng chọn một hình thức.",
      ADDRESS_REQUIRED: "Vui lòng nhập địa chỉ để kiểm tra tận nơi.",
      CONSENT_REQUIRED: "Vui lòng đồng ý để Merivolta liên hệ.",
    },
    sentTitle: "Đã gửi yêu cầu thu mua",
    sentBody: "Merivolta sẽ xem kết quả kiểm tra và gửi báo giá cho anh/chị.",
    sentNext: "Hãy giữ mã yêu cầu này. Báo giá sẽ hiện ngay bên dưới và trên trang theo dõi.",
    offerLoading: "Đang tải báo giá…",
    offerOffline: "Chưa tải được báo giá. Kiểm tra mạng, hoặc mở trang theo dõi.",
    offerNone: "Merivolta chưa gửi báo giá cho yêu cầu này.",
    offerTitle: "Báo giá của Merivolta",
    offerValid: "Hiệu lực đến {time}",
    offerHint: "Mở trang theo dõi để đồng ý hoặc từ chối báo giá.",
    offerFinal: "Giá thu mua đã chốt",
    offerAccepted: "Bạn đã đồng ý mức giá {amount}.",
    offerExpired: "Báo giá {amount} đã hết hiệu lực.",
    offerDeclined: "Bạn chưa đồng ý mức giá {amount}.",
    offerClosed: {
      CANCELLED: "Yêu cầu đã được hủy.",
      REJECTED: "Merivolta không thu mua thiết bị này.",
    },
    answerOnPage: "Trả lời báo giá",
  },

  statuses: {
    PASS: "Đạt",
    FAIL: "Lỗi",
    MANUAL_REVIEW: "Cần xem lại",
    UNSUPPORTED: "Không hỗ trợ",
    PERMISSION_DENIED: "Không cấp quyền",
    NOT_TESTED: "Bỏ qua",
    INCONCLUSIVE: "Chưa kết luận",
  },

  v2: {
    model: "Model",
    cpu: "CPU",
    ram: "RAM",
    storage: "Ổ cứng",
    os: "Hệ điều hành",
    board: "Bo mạch chủ",
    ramModules: "Thanh RAM",
    gpu: "Card đồ hoạ",
    display: "Màn hình",
    battery: "Pin",
    wifi: "Wi‑Fi",
    health: "sức khoẻ còn",
    wear: "hao mòn",
    cycles: "lần sạc",
    service: "nên thay / bảo dưỡng",
    biometricReason: "xác minh vân tay cho bài kiểm tra phần cứng",
    refresh: "Đọc lại phần cứng",
    unread:
      'Chưa đọc được một phần thông tin phần cứng (máy bận hoặc bị chặn). Các bài liên quan sẽ ghi "Chưa kết luận" — bấm "Đọc lại phần cứng" để thử lại.',
    retry: "Kiểm tra lại",
    markReview: "Đánh dấu cần xem lại",
    details: "Chi tiết",
    evidence: "Bằng chứng (số đo)",
    method: "Cách xác minh",
    attempt: "Lần thử",
    reason: "Lý do",
    notApplicable: "Máy này không có phần cứng này",
    progress: (done, total) => `Đã xong ${done}/${total}`,
    elapsed: (seconds) => `đã kiểm tra ${Math.floor(seconds / 60)} phút ${seconds % 60} giây`,
    timeHint:
      "Toàn bộ bài kiểm tra mất khoảng 5–8 phút. Các bài chuyên sâu (CPU + RAM chạy tải nặng) tự chạy nền trong lúc anh/chị làm các bài có hướng dẫn.",
    reading: "Đang đọc thông tin phần cứng…",
    startingHint:
      "Ứng dụng đang đọc cấu hình máy và tạo phiên kiểm tra. Thường mất 5–30 giây; máy có phần mềm diệt virus có thể cần khoảng 1 phút. Vui lòng không đóng ứng dụng.",
    busyElapsed: (seconds) => `Đã chờ ${seconds} giây.`,
    busySlow: "Máy đang trả lời chậm — ứng dụng vẫn đang chạy, vui lòng chờ.",
    btScanning: "Đang dò sóng Bluetooth xung quanh (6 giây)…",
    btScanningMac:
      'Đang dò sóng Bluetooth xung quanh (6 giây)… Nếu macOS hỏi quyền dùng Bluetooth, hãy bấm "Cho phép".',
    loadRunning:
      "CPU và RAM đang chạy tải nặng để kiểm tra độ ổn định (tổng cộng 65 giây). Máy có thể nóng lên và quạt quay mạnh — đó là bình thường.",
    loadProgress: (secondsLeft, threads, errors) =>
      `còn ${secondsLeft} giây · ${threads} luồng đang chạy · ${errors} lỗi`,
    loadStopping: "Đang dừng bài tải nặng và thu kết quả…",
    ioTesting:
      "Đang kiểm tra ổ cứng: ghi một tệp tạm (64–256 MB), đọc lại và so từng phần với dữ liệu đã ghi. Tệp tạm được xoá ngay sau đó. Không tắt ứng dụng.",
    memTesting:
      "Đang kiểm tra RAM: ghi rồi đọc lại nhiều mẫu dữ liệu trên vùng RAM trống (tối đa 40 giây). Không tắt ứng dụng.",
    gpuTesting:
      "Đang kiểm tra card đồ hoạ: dựng hình liên tục và so từng điểm ảnh với kết quả đúng (khoảng 6 giây).",
    cameraOpening: "Đang mở camera…",
    micOpening: "Đang mở micro…",
    cameraBuiltIn: "Bài này dùng camera tích hợp của máy, không dùng camera iPhone hay iPad.",
    chargingShort: "đang sạc",
    retake: "Chụp lại",
    portIntro: {
      DESKTOP_PORT_USB:
        "Chuẩn bị một thiết bị USB (USB, chuột, ổ cứng ngoài…). Sau khi bấm Bắt đầu, hãy cắm nó vào cổng USB / Thunderbolt cần kiểm tra.",
      DESKTOP_PORT_DISPLAY:
        "Chuẩn bị một màn hình ngoài hoặc TV cùng dây cáp. Sau khi bấm Bắt đầu, hãy cắm màn hình vào cổng xuất hình (HDMI hoặc Thunderbolt / USB-C).",
      DESKTOP_PORT_SDCARD:
        "Chuẩn bị một thẻ nhớ SD. Sau khi bấm Bắt đầu, hãy cắm thẻ vào khe đọc thẻ SD của máy.",
      DESKTOP_PORT_AUDIO:
        "Chuẩn bị tai nghe có dây (giắc 3,5 mm). Sau khi bấm Bắt đầu, hãy cắm tai nghe vào cổng tai nghe của máy.",
      NET_ETHERNET:
        "Chuẩn bị một dây mạng LAN đang nối với router hoặc switch. Sau khi bấm Bắt đầu, hãy cắm dây vào cổng Ethernet của máy.",
    },
    portWaiting: "Đang chờ máy nhận thiết bị…",
    portReplug: "Nếu thiết bị đã được cắm sẵn, hãy rút ra rồi cắm lại.",
    portNoAccessory: "Tôi không có thiết bị để thử",
    portNotDetected: "Đã cắm nhưng máy không nhận",
    partsIntro:
      "Kiểm tra lịch sử linh kiện: macOS ghi lại các linh kiện đã được thay (pin, màn hình, camera…) và cho biết đó có phải linh kiện Apple chính hãng hay không.",
    partsAsk:
      'Mở menu Apple > Giới thiệu về máy Mac này > Thêm thông tin (hoặc Cài đặt hệ thống > Cài đặt chung > Giới thiệu) và tìm mục "Lịch sử linh kiện và dịch vụ". Mục đó ghi gì?',
    partsNone: "Không có mục nào",
    partsGenuine: "Linh kiện Apple chính hãng",
    partsUsed: "Linh kiện đã qua sử dụng",
    partsUnknown: "Linh kiện không xác định",
    trueToneIntro:
      "Kiểm tra True Tone: màn hình sẽ chuyển toàn màu trắng; anh/chị tắt / bật True Tone và xem màu trắng có ngả ấm hay lạnh hơn không.",
    trueToneHow:
      "Mở Trung tâm điều khiển > Màn hình (hoặc Cài đặt hệ thống > Màn hình) và tắt / bật True Tone vài lần. Màu trắng có đổi sắc độ không?",
    trueToneChanged: "Màu trắng có thay đổi",
    trueToneNoChange: "Không thấy thay đổi",
    trueToneNoSwitch: "Không có nút True Tone",
    backlightIntro: "Kiểm tra đèn nền bàn phím. Nên làm ở chỗ hơi tối.",
    backlightAsk:
      "Tăng độ sáng đèn bàn phím (bằng phím đèn bàn phím hoặc Trung tâm điều khiển > Độ sáng bàn phím). Các phím có sáng đều không?",
    backlightEven: "Tất cả phím sáng đều",
    backlightPartial: "Chỉ sáng một phần / không đều",
    backlightNone: "Không sáng",
    biometric:
      "Kiểm tra cảm biến vân tay (Touch ID): khi hộp thoại của macOS hiện ra, đặt một ngón tay đã đăng ký lên nút Touch ID.",
    biometricWaiting: "Đang chờ vân tay… Đặt ngón tay lên cảm biến Touch ID (góc trên bên phải bàn phím).",
    biometricHow: "Đặt nhẹ ngón tay lên cảm biến, không cần nhấn.",
    biometricSensor: "Cảm biến vân tay",
    biometricPin: "Đừng nhập mật khẩu — bài này chỉ tính khi xác minh bằng vân tay.",
    bioEnroll:
      'Máy chưa có vân tay nào. Mở Cài đặt hệ thống > Touch ID & Mật khẩu, thêm một vân tay, rồi quay lại bấm "Thử lại".',
    bioOpenSettings: "Mở cài đặt Touch ID",
    bioRetry: "Thử lại",
    bioCannotEnroll: "Không thêm được vân tay",
    bioCleanup:
      "Đã kiểm tra xong Touch ID. Trước khi giao máy, hãy xoá vân tay vừa thêm trong Cài đặt hệ thống > Touch ID & Mật khẩu.",
    bioOk: "Đã hiểu",
    cosmetic: "Quan sát kỹ từng bộ phận dưới ánh sáng tốt và chọn mức phù hợp nhất cho mỗi bộ phận.",
    cosmeticSave: "Lưu đánh giá",
    keyboardSize: "Cỡ bàn phím",
    keyboardCompact: "Gọn (không có cụm phím số)",
    keyboardFull: "Đầy đủ (có cụm phím số)",
    keyboardOptional: "Phím phụ — không bắt buộc",
    keyboardOptionalHint: "Các phím viền nét đứt là phím phụ, không bắt buộc.",
    keyboardOptionalCount: (pressed, total) => `phím phụ ${pressed}/${total}`,
    keyboardTouchBarHint:
      "Máy có Touch Bar: chạm lần lượt từng phím F trên Touch Bar (giữ phím fn để hiện các phím F).",
    keyboardFnHint:
      "Hàng phím trên cùng có thể chạy chức năng của macOS (độ sáng, âm lượng…) thay vì F1–F12; ứng dụng vẫn ghi nhận. Nếu phím nào không sáng, hãy giữ fn rồi bấm lại.",
    keyboardFnConfirm: "Các phím F còn lại đều chạy đúng",
    keyboardWinHint: "Trên Windows, một số phím (Windows, Print Screen) có thể cần bấm thêm một lần.",
    keyboardF11Confirm: "F11 làm hiện màn hình nền — phím chạy đúng",
    keyboardFnAsk: (keys) =>
      `Các phím ${keys} có chạy đúng chức năng của macOS không (ví dụ F11 làm hiện màn hình nền, F1/F2 chỉnh độ sáng, F10–F12 chỉnh âm lượng)?`,
    keyboardFnWorks: "Có, chạy đúng",
    keyboardFnBroken: "Không, có phím hỏng",
    pIntro:
      "Di chuyển con trỏ qua tất cả các ô, bấm trái, bấm phải, cuộn lên và xuống, rồi nhấn giữ và kéo một đoạn.",
    pIntroSurface:
      "Lướt ngón tay phủ kín mặt trackpad (mọi ô trong hình phải chuyển xanh), rồi bấm trái, bấm phải, cuộn lên và xuống, và nhấn giữ để kéo.",
    pGrid: "Đi qua mọi ô",
    pSurface: "Chạm hết mặt trackpad",
    pSurfaceCaption: "Hình trackpad của máy — ô xanh là chỗ đã chạm",
    pLeft: "Bấm trái",
    pRight: "Bấm phải (bấm bằng hai ngón)",
    pScroll: "Cuộn lên và xuống",
    pDrag: "Nhấn giữ và kéo",
    pConfined:
      "Con trỏ chuột đang được giữ trong hình này để bạn không bấm nhầm ra ngoài. Nhấn phím Esc (hoặc phím bất kỳ) để thả con trỏ và dùng các nút bên phải. Sau 20 giây không có ô mới, con trỏ tự được thả.",
    pReleased: 'Con trỏ đã được thả. Bấm "Giữ con trỏ lại" để tiếp tục kiểm tra trên hình.',
    pConfineAgain: "Giữ con trỏ lại",
    pNoSurface:
      "Chưa nhận được tín hiệu chạm từ trackpad. Hãy chạm vào trackpad để hiện hình trackpad thật; nếu không được, làm bài theo lưới ô này.",
    gesture: "Trên trackpad, chụm / mở hai ngón (thu nhỏ, phóng to), rồi vuốt ngang bằng hai ngón.",
    gestureSurface:
      "Đặt hai ngón tay lên trackpad rồi chụm / mở, sau đó vuốt ngang. Hình bên dưới hiện các ngón mà trackpad đang thấy.",
    gestureWinHint: "Trên Windows, cần bật cử chỉ của bàn di chuột chính xác trong Cài đặt.",
    gestureMacHint: "Nếu không nhận, hãy xem Cài đặt hệ thống > Bàn di chuột > Cuộn & Thu phóng.",
    pinch: "Chụm / mở hai ngón",
    swipe: "Vuốt ngang hai ngón",
    fingers: "ngón",
    fingersNow: (count) =>
      count === 2
        ? "Trackpad đang thấy 2 ngón — chụm / mở hoặc vuốt ngang"
        : count === 0
          ? "Đặt HAI ngón tay lên trackpad"
          : `Trackpad đang thấy ${count} ngón — cần đúng 2 ngón`,
    gestureProblem: "Cử chỉ không hoạt động",
    forceIntro:
      "Kiểm tra Force Touch: ở mỗi góc trackpad, bấm thường rồi nhấn mạnh thêm (sẽ cảm thấy cú bấm thứ hai).",
    forceHowCorners:
      "Đặt một ngón tay vào một góc trackpad, bấm thường rồi nhấn mạnh. Làm lần lượt ở cả bốn góc; ô của góc đó sẽ chuyển xanh.",
    forceHowGuided:
      "Làm theo góc được chỉ: đặt ngón tay vào góc đó trên trackpad, bấm thường rồi nhấn mạnh, nhả tay để sang góc tiếp theo.",
    forceAt: (corner) => `Nhấn thường rồi nhấn mạnh tại: ${corner}`,
    forceMove: "Đặt một ngón tay vào một góc trackpad",
    forceClick: "Bấm",
    forceDeep: "Nhấn mạnh",
    forceProblem: "Không nhấn mạnh được",
    forceHaptic: "Mỗi lần bấm và nhấn mạnh, anh/chị có cảm thấy cú bấm rõ dưới ngón tay không?",
    forceHapticYes: "Có, cảm thấy rõ",
    forceHapticNo: "Không cảm thấy",
    forceCorner: {
      TL: "Góc trên trái",
      TR: "Góc trên phải",
      BL: "Góc dưới trái",
      BR: "Góc dưới phải",
    },
    verdict: {
      title: "Kết luận sức khoẻ phần cứng",
      notRun: "Chưa chạy",
      ram: "RAM",
      gpu: "Card đồ hoạ",
      storage: "Ổ cứng (SSD / HDD)",
      battery: "Pin",
      thermal: "Nhiệt độ",
      bluetooth: "Bluetooth",
      account: "Khoá tài khoản / MDM",
      load: "Tải nặng (CPU + RAM)",
      io: "Ghi / đọc ổ cứng",
      loadDetail: (threads, seconds, errors, drop) =>
        `${threads} luồng · ${seconds} giây · ${errors} lỗi` +
        (drop !== null && drop !== undefined ? ` · hiệu năng giảm ${drop}%` : ""),
      ioDetail: (sizeMb, write, read) =>
        `${sizeMb} MB khớp` +
        (write !== null && write !== undefined && read !== null && read !== undefined
          ? ` · ghi ${Math.round(write)} · đọc ${Math.round(read)} MB/s`
          : ""),
      ramDetail: (testedMb, passes, errors) =>
        `${testedMb >= 1024 ? `${(testedMb / 1024).toFixed(1)} GB` : `${testedMb} MB`} · ${passes} lượt ghi/đọc · ${errors} lỗi`,
      gpuDetail: (renderer, frames, pixelErrors) =>
        `${renderer} · ${frames} khung hình · ${pixelErrors} lỗi điểm ảnh`,
      wear: "hao mòn",
      health: "sức khoẻ còn",
      healthOs: "máy báo còn",
      healthMeasured: "đo dung lượng còn",
      devices: (count) => `thấy ${count} thiết bị`,
      speedLimit: (percent) =>
        typeof percent === "number" && percent < 100
          ? `CPU bị giảm tốc còn ${percent}%`
          : "CPU không bị giảm tốc vì nhiệt",
    },
    spec: {
      machine: "Máy",
      performance: "Cấu hình",
      storageTitle: "Ổ cứng",
      other: "Màn hình · Pin · Mạng",
      model: "Model",
      os: "Hệ điều hành",
      board: "Bo mạch chủ",
      bios: "BIOS",
      cpu: "CPU",
      cores: (physical, logical) =>
        physical ? `${physical} nhân / ${logical} luồng` : `${logical} luồng`,
      ram: "RAM",
      slot: (number) => `Thanh ${number}`,
      gpu: "Card đồ hoạ",
      drive: "Ổ",
      wear: "hao mòn",
      hours: "giờ chạy",
      written: "Đã ghi",
      display: "Màn hình",
      battery: "Pin",
      health: "sức khoẻ còn",
      healthOs: "máy báo còn",
      healthMeasured: "đo dung lượng còn",
      cycles: "lần sạc",
      charging: "đang sạc",
      wifi: "Wi‑Fi",
      account: "Khoá tài khoản",
      findMyOn: "Find My (Khoá kích hoạt) ĐANG BẬT",
      findMyOff: "Find My đã tắt",
      managed: "máy đang được tổ chức quản lý (MDM)",
      notManaged: "không bị quản lý từ xa",
      batteryHours: (hours, age) =>
        `pin đã hoạt động ${groupNumber(hours, "vi-VN")} giờ` +
        (age ? ` (≈ ${age.years > 0 ? `${age.years} năm ` : ""}${age.months} tháng)` : ""),
      batteryMade: (date) => `sản xuất ${date}`,
    },
    groups: {
      AUTO: "Tự động (đọc từ hệ thống)",
      GUIDED: "Có hướng dẫn",
      PORTS: "Cổng kết nối",
      COSMETIC: "Ngoại hình",
    },
    methods: {
      AUTO_VERIFIED: "Tự động (hệ điều hành báo)",
      ASSISTED_VERIFIED: "Có hỗ trợ (người kiểm tra quan sát)",
      MANUAL_CONFIRMED: "Người dùng / nhân viên xác nhận",
      SERVER_VERIFIED: "Máy chủ xác minh",
    },
    grades: {
      PRISTINE: "Như mới",
      LIGHT_WEAR: "Trầy nhẹ",
      MODERATE_WEAR: "Trầy vừa",
      HEAVY_WEAR: "Trầy nhiều",
      CRACKED: "Nứt / vỡ",
      DAMAGED: "Móp / hỏng",
    },
  },

  t: {
    auto: "Đang kiểm tra tự động…",
    colors:
      "Màn hình sẽ hiển thị toàn màn hình 7 màu. Bấm chuột hoặc phím cách để chuyển màu. Quan sát điểm chết, sọc, ố màu.",
    colorsAsk: "Anh/chị có thấy điểm chết, sọc, vệt hay ố màu trên màn hình không?",
    speaker: "Máy sẽ phát một tiếng bíp ở loa trái rồi ở loa phải. Hãy mở âm lượng vừa đủ nghe.",
    speakerAsk: "Anh/chị có nghe rõ cả hai tiếng, bên trái rồi bên phải, không bị rè không?",
    oneSide: "Chỉ nghe một bên",
    mic: "Hãy nói hoặc vỗ tay gần máy trong 5 giây.",
    micListening: "Đang nghe… hãy nói hoặc vỗ tay.",
    camera:
      "Camera trước sẽ bật, đếm 3 – 2 – 1 rồi chụp một ảnh để anh/chị xem. Ảnh chỉ hiện trên máy này, không được lưu hay gửi đi.",
    cameraAsk: "Ảnh có rõ nét, không có vết mờ, sọc hay điểm lạ không?",
    charging:
      "Bấm Bắt đầu, rồi RÚT dây sạc ra và CẮM lại. App nhận ngay khi thấy cắm lại (tối đa 30 giây).",
    chargingStepOut: "Rút dây sạc ra",
    chargingStepIn: "Cắm dây sạc lại",
    chargingWait: "Đang chờ máy nhận dây sạc…",
    chargingPlugged: "Đang cắm sạc",
    chargingUnplugged: "Đã rút sạc",
    chargingLeft: (seconds) => `còn ${seconds} giây`,
    chargingNoCharger: "Tôi không có bộ sạc",
    chargingFail: "Đã cắm lại nhưng máy không nhận sạc",
    keyboard:
      "Bấm lần lượt từng phím trên bàn phím; phím đã nhận sẽ chuyển xanh. Bài tự hoàn thành khi đủ mọi phím.",
    keyboardMissing: "Có phím không nhận",
    pointer: "Chuột / trackpad",
    zones: "ô",
    left: "Trái",
    right: "Phải",
    scrollUp: "Cuộn lên",
    scrollDown: "Cuộn xuống",
    pointerProblem: "Có thao tác không được",
  },
};
