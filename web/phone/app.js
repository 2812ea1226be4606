// Phone page: keeps the control channel to the PC open and turns touches on the pad into
// control messages. One strict-mode function, run once when the document has been parsed.
(function () {
  "use strict";

  // ---------------------------------------------------------------------------------------
  // Constants
  // ---------------------------------------------------------------------------------------

  var RECONNECT_DELAY_MS = 2000;    // pause between a channel close and the next attempt
  var KEY_FOCUS_DELAY_MS = 50;      // delay before the text field takes focus
  var SENS_STORAGE_KEY = "ovelin_sens";
  var SENS_DEFAULT = 1;             // pointer factor when nothing usable is stored
  var VK_BACKSPACE = 8;             // Windows virtual-key code sent by the back button
  var VK_ENTER = 13;                // sent by Enter in an empty text field
  var SCROLL_STORAGE_KEY = "ovelin_scroll";  // "natural" turns two-finger scrolling round
  var CLOSE_REPLACED = 4001;        // the PC closed this channel because another phone took over

  // The key row of the text panel: data-key, Windows virtual-key code, label.
  var KEY_ROW = [
    ["Enter", 13, "keyEnter"],
    ["Escape", 27, "keyEscape"],
    ["Tab", 9, "keyTab"],
    ["ArrowLeft", 37, "keyLeft"],
    ["ArrowUp", 38, "keyUp"],
    ["ArrowRight", 39, "keyRight"],
    ["ArrowDown", 40, "keyDown"]
  ];

  var G = Object.freeze({
    LONG_PRESS_MS: 400,             // a still finger this long starts a drag
    TAP_ONE_MS: 300,                // one-finger tap must end before this
    TAP_MULTI_MS: 350,              // two- and three-finger taps must end before this
    LIFT_GRACE_MS: 150,             // a tap survives a partial lift this long
    MOVE_MIN_PX: 2,                 // one finger: report once farther than this from the last report
    MOVE_DT_FLOOR_MS: 8,            // one finger: smallest interval used for the speed
    BOOST_BASE: 0.6,                // acceleration factor of a still finger
    BOOST_RANGE: 2.2,               // added on top at full speed
    BOOST_FULL_SPEED_PX_PER_MS: 1.2,
    TWO_TAP_TOLERANCE_PX: 3,        // two fingers: larger centroid step or distance change ends the tap
    SCROLL_STEP_PX: 6,              // unsent centroid travel per wheel message
    SCROLL_DT_FLOOR_MS: 10,         // smallest interval used for the scroll speed
    PINCH_STEP_PX: 6,               // unsent distance change per zoom message
    THREE_TAP_TOLERANCE_PX: 24,     // three fingers: net centroid travel that ends the tap
    LIFT_MOVE_PX: 4,                // a remaining finger's step that hands over to fewer fingers
    INERTIA_MIN_SPEED_PX_PER_MS: 0.3,
    INERTIA_PERIOD_MS: 16,
    INERTIA_DECAY: 0.9,             // speed factor after each inertia message
    INERTIA_MAX_MS: 500,
    INERTIA_MIN_STEP_PX: 1.5
  });

  // ---------------------------------------------------------------------------------------
  // Gesture recognizer: a state machine over finger positions and the clock. It touches no
  // DOM; everything it needs from the page comes through `env`.
  // ---------------------------------------------------------------------------------------

  // Builds a recognizer. env: now() in ms, send(msg), sens(), startTimer(fn, ms) -> handle,
  // stopTimer(handle), startTicker(fn, ms) -> handle, stopTicker(handle), showMarker(x, y) in
  // client px, hideMarker(), isDragging(), setDragging(on).
  function createRecognizer(env) {
    var touches = new Map();        // identifier -> {x, y, px, py}, in landing order
    var mode = "none";              // "none" | "one" | "two" | "three"
    var baseFingers = 0;
    var pendingTap = false;
    var liftTimer = null;           // shared by the long press and the lift grace
    var one = { st: 0, lx: 0, ly: 0, lt: 0 };
    var two = { st: 0, cx: 0, cy: 0, dist: 0, accX: 0, accY: 0, pinch: 0, lastT: 0, lastSpeedX: 0, lastSpeedY: 0 };
    var thr = { st: 0, cx: 0, cy: 0, accX: 0, accY: 0 };

    function fingers(count) {
      var list = [];
      touches.forEach(function (f) {
        if (list.length < count) list.push(f);
      });
      return list;
    }

    function cancelSlot() {
      if (liftTimer !== null) {
        env.stopTimer(liftTimer);
        liftTimer = null;
      }
    }

    function startSlot(fn, ms) {
      cancelSlot();
      liftTimer = env.startTimer(function () {
        liftTimer = null;
        fn();
      }, ms);
    }

    function initOne() {
      var f = fingers(1)[0];
      var now = env.now();
      one.st = now;
      one.lx = f.x;
      one.ly = f.y;
      one.lt = now;
      env.showMarker(f.x, f.y);
    }

    function initTwo() {
      var p = fingers(2);
      var now = env.now();
      two.st = now;
      two.cx = (p[0].x + p[1].x) / 2;
      two.cy = (p[0].y + p[1].y) / 2;
      two.dist = Math.hypot(p[1].x - p[0].x, p[1].y - p[0].y);
      two.accX = 0;
      two.accY = 0;
      two.pinch = 0;
      two.lastSpeedX = 0;
      two.lastSpeedY = 0;
      two.lastT = now;
    }

    function centroid() {
      var sx = 0, sy = 0;
      touches.forEach(function (f) {
        sx += f.x;
        sy += f.y;
      });
      return { x: sx / touches.size, y: sy / touches.size };
    }

    function initThree() {
      var c = centroid();
      thr.st = env.now();
      thr.cx = c.x;
      thr.cy = c.y;
      thr.accX = 0;
      thr.accY = 0;
    }

    function setMode(m, count) {
      cancelSlot();
      mode = m;
      baseFingers = count;
      pendingTap = true;
    }

    function armLongPress() {
      startSlot(function () {
        if (mode === "one" && pendingTap) {
          env.send({ t: "down" });
          env.setDragging(true);
        }
      }, G.LONG_PRESS_MS);
    }

    function downgradeTo(count) {
      cancelSlot();
      if (count >= 3) {
        setMode("three", count);
        initThree();
      } else if (count === 2) {
        setMode("two", 2);
        initTwo();
      } else {
        setMode("one", 1);
        initOne();
        armLongPress();
      }
      if (count < 2) env.hideMarker();
    }

    function fingersMoved() {
      var moved = false;
      touches.forEach(function (f) {
        if (Math.abs(f.x - f.px) + Math.abs(f.y - f.py) > G.LIFT_MOVE_PX) moved = true;
      });
      return moved;
    }

    function sendSwipe(ax, ay) {
      var name;
      if (Math.abs(ay) >= Math.abs(ax)) name = ay < 0 ? "taskview" : "showdesktop";
      else name = ax < 0 ? "prevapp" : "nextapp";
      env.send({ t: "combo", name: name });
    }

    function startInertia(vx, vy) {
      if (Math.max(Math.abs(vx), Math.abs(vy)) < G.INERTIA_MIN_SPEED_PX_PER_MS) return;
      var start = env.now();
      var speedX = vx, speedY = vy;
      var ticker = env.startTicker(function () {
        if (mode !== "none" || env.now() - start > G.INERTIA_MAX_MS) {
          env.stopTicker(ticker);
          return;
        }
        var stepX = speedX * G.INERTIA_PERIOD_MS;
        var stepY = speedY * G.INERTIA_PERIOD_MS;
        if (Math.abs(stepX) < G.INERTIA_MIN_STEP_PX && Math.abs(stepY) < G.INERTIA_MIN_STEP_PX) {
          env.stopTicker(ticker);
          return;
        }
        env.send({ t: "wheel", dy: stepY, dx: stepX });
        speedX *= G.INERTIA_DECAY;
        speedY *= G.INERTIA_DECAY;
      }, G.INERTIA_PERIOD_MS);
    }

    function moveOne() {
      var f = fingers(1)[0];
      var dx = f.x - one.lx, dy = f.y - one.ly;
      var len = Math.hypot(dx, dy);
      if (len <= G.MOVE_MIN_PX) return;
      pendingTap = false;
      var now = env.now();
      var dt = Math.max(now - one.lt, G.MOVE_DT_FLOOR_MS);
      var speed = len / dt;
      var boost = G.BOOST_BASE + G.BOOST_RANGE * Math.min(speed / G.BOOST_FULL_SPEED_PX_PER_MS, 1);
      var k = env.sens() * boost;
      env.send({ t: "move", dx: dx * k, dy: dy * k });
      one.lx = f.x;
      one.ly = f.y;
      one.lt = now;
      env.showMarker(f.x, f.y);
    }

    function moveTwo() {
      var p = fingers(2);
      var cx = (p[0].x + p[1].x) / 2, cy = (p[0].y + p[1].y) / 2;
      var d = Math.hypot(p[1].x - p[0].x, p[1].y - p[0].y);
      var dCx = cx - two.cx, dCy = cy - two.cy, dDist = d - two.dist;
      two.cx = cx;
      two.cy = cy;
      two.dist = d;
      if (Math.abs(dCx) + Math.abs(dCy) > G.TWO_TAP_TOLERANCE_PX || Math.abs(dDist) > G.TWO_TAP_TOLERANCE_PX) {
        pendingTap = false;
      }
      two.accX += dCx;
      two.accY += dCy;
      if (Math.abs(two.accX) >= G.SCROLL_STEP_PX || Math.abs(two.accY) >= G.SCROLL_STEP_PX) {
        var now = env.now();
        var dt = Math.max(now - two.lastT, G.SCROLL_DT_FLOOR_MS);
        two.lastSpeedX = two.accX / dt;
        two.lastSpeedY = two.accY / dt;
        two.lastT = now;
        env.send({ t: "wheel", dy: two.accY, dx: two.accX });
        two.accX = 0;
        two.accY = 0;
      }
      two.pinch += dDist;
      if (Math.abs(two.pinch) >= G.PINCH_STEP_PX) {
        env.send({ t: "zoom", dx: two.pinch > 0 ? 1 : -1 });
        two.pinch = 0;
      }
    }

    function moveThree() {
      var c = centroid();
      thr.accX += c.x - thr.cx;
      thr.accY += c.y - thr.cy;
      thr.cx = c.x;
      thr.cy = c.y;
      if (Math.abs(thr.accX) + Math.abs(thr.accY) > G.THREE_TAP_TOLERANCE_PX) pendingTap = false;
    }

    // Fingers landed; points: [{id, x, y}] in client px.
    function touchStart(points) {
      points.forEach(function (p) {
        touches.set(p.id, { x: p.x, y: p.y, px: p.x, py: p.y });
      });
      var n = touches.size;
      if (env.isDragging()) {
        env.send({ t: "up" });
        env.setDragging(false);
      }
      if (n === 1) {
        setMode("one", 1);
        initOne();
        armLongPress();
      } else if (n === 2) {
        setMode("two", 2);
        initTwo();
        env.hideMarker();
      } else if (n >= 3) {
        setMode("three", n);
        initThree();
        env.hideMarker();
      }
    }

    // Fingers moved; points: [{id, x, y}] in client px. Unknown fingers are ignored.
    function touchMove(points) {
      points.forEach(function (p) {
        var f = touches.get(p.id);
        if (!f) return;
        f.px = f.x;
        f.py = f.y;
        f.x = p.x;
        f.y = p.y;
      });
      var n = touches.size;
      if (mode !== "none" && n > 0 && n < baseFingers && fingersMoved()) downgradeTo(n);
      if (mode === "one" && n === 1) moveOne();
      else if (mode === "two" && n >= 2) moveTwo();
      else if (mode === "three" && n >= 3) moveThree();
    }

    // Fingers lifted (cancelled: the browser cancelled them, which never makes a tap).
    function touchEnd(points, cancelled) {
      points.forEach(function (p) {
        touches.delete(p.id);
      });
      var n = touches.size;
      var now = env.now();
      if (n === 0) {
        cancelSlot();
        if (mode === "one") {
          if (env.isDragging()) {
            env.send({ t: "up" });
            env.setDragging(false);
          } else if (!cancelled && pendingTap && now - one.st < G.TAP_ONE_MS) {
            env.send({ t: "click" });
          }
        } else if (mode === "two") {
          if (!cancelled && pendingTap && now - two.st < G.TAP_MULTI_MS) env.send({ t: "rclick" });
          else startInertia(two.lastSpeedX, two.lastSpeedY);
        } else if (mode === "three") {
          if (!cancelled && pendingTap && now - thr.st < G.TAP_MULTI_MS) env.send({ t: "mclick" });
          else if (!pendingTap) sendSwipe(thr.accX, thr.accY);
        }
        mode = "none";
        env.hideMarker();
        return;
      }
      if (n < baseFingers) {
        if (pendingTap) {
          startSlot(function () {
            var left = touches.size;
            if (mode !== "none" && left > 0 && left < baseFingers) downgradeTo(left);
          }, G.LIFT_GRACE_MS);
        } else {
          downgradeTo(n);
        }
      }
    }

    // Forgets every finger and the drag without sending anything (the channel closed).
    function reset() {
      cancelSlot();
      mode = "none";
      baseFingers = 0;
      pendingTap = false;
      touches.clear();
      env.setDragging(false);
      env.hideMarker();
    }

    return { touchStart: touchStart, touchMove: touchMove, touchEnd: touchEnd, reset: reset };
  }

  // ---------------------------------------------------------------------------------------
  // Page shell: page parameters, control channel, toolbar, text panel, sensitivity, and the
  // wiring of the pad's touch events to the recognizer.
  // ---------------------------------------------------------------------------------------

  function $(id) {
    return document.getElementById(id);
  }

  // Every text of the page, one table per language. To add a text: give both tables the key,
  // then mark its element with data-t="key" (its text; a list is lines) or data-t-placeholder,
  // data-t-title, data-t-aria-label (that attribute), or read T.<key> in the script.
  var TEXTS = {
    zh: {
      loading: "加载中…",
      retry: "重连",
      hint: ["单指：移动 / 点按 / 长按拖拽", "双指：滚动 / 点按=右键 / 捏合=缩放", "三指：点按=中键 / 上下滑 / 左右滑切应用"],
      btnL: "左键",
      btnDbl: "双击",
      btnR: "右键",
      btnKey: "键盘",
      sens: "灵敏度",
      keyText: "输入文字，回车发送到电脑",
      btnSend: "发送",
      btnBack: "退格",
      btnKeyClose: "收起",
      noToken: "缺少配对码，请扫描电脑屏幕上显示的二维码进入",
      connecting: "连接中…",
      connected: "已连接，触控板就绪",
      inputOff: "已连接，但电脑端输入已停用：{reason}",
      disconnected: "连接断开，正在重连…",
      replaced: "另一台设备已接管控制",
      takeBack: "夺回控制",
      scrollNatural: "自然滚动",
      keyEnter: "回车",
      keyEscape: "Esc",
      keyTab: "Tab",
      keyLeft: "←",
      keyUp: "↑",
      keyRight: "→",
      keyDown: "↓"
    },
    en: {
      loading: "Loading…",
      retry: "Retry",
      hint: ["1 finger: move / tap / hold to drag", "2 fingers: scroll / tap = right click / pinch = zoom",
        "3 fingers: tap = middle click / swipe to switch apps"],
      btnL: "Left",
      btnDbl: "Double",
      btnR: "Right",
      btnKey: "Keyboard",
      sens: "Speed",
      keyText: "Type text, Enter sends it to the PC",
      btnSend: "Send",
      btnBack: "Backspace",
      btnKeyClose: "Hide",
      noToken: "No pairing code: scan the QR code shown on the PC's screen",
      connecting: "Connecting…",
      connected: "Connected, trackpad ready",
      inputOff: "Connected, but input is disabled on the PC: {reason}",
      disconnected: "Disconnected, reconnecting…",
      replaced: "Another device took control",
      takeBack: "Take back",
      scrollNatural: "Natural scrolling",
      keyEnter: "Enter",
      keyEscape: "Esc",
      keyTab: "Tab",
      keyLeft: "←",
      keyUp: "↑",
      keyRight: "→",
      keyDown: "↓"
    }
  };

  // Chinese when a zh entry of the browser's languages comes before any en one, else English.
  function pickLanguage(list) {
    for (var i = 0; i < list.length; i++) {
      var m = /^(zh|en)(-|$)/i.exec(list[i] || "");
      if (m) return m[1].toLowerCase();
    }
    return "en";
  }

  var LANG = pickLanguage(navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language]);
  var T = TEXTS[LANG];

  // Sets an element's text; a list becomes lines separated by line breaks.
  function setLines(el, text) {
    if (!Array.isArray(text)) { el.textContent = text; return; }
    el.textContent = "";
    text.forEach(function (line, i) {
      if (i > 0) el.appendChild(document.createElement("br"));
      el.appendChild(document.createTextNode(line));
    });
  }

  // Puts the chosen language's texts into the document.
  function applyTexts() {
    document.documentElement.lang = LANG === "zh" ? "zh-CN" : "en";
    document.querySelectorAll("[data-t]").forEach(function (el) { setLines(el, T[el.dataset.t]); });
    ["placeholder", "title", "aria-label"].forEach(function (a) {
      document.querySelectorAll("[data-t-" + a + "]").forEach(function (el) {
        el.setAttribute(a, T[el.getAttribute("data-t-" + a)]);
      });
    });
  }
  applyTexts();

  var dot = $("dot"), statText = $("statText"), pad = $("pad"), cursorDot = $("cursorDot");
  var kbd = $("kbd"), keyText = $("keyText"), sensInput = $("sens"), sensVal = $("sensVal");

  var params = new URLSearchParams(location.search);
  var TOKEN = params.get("k") || "";
  var RELAY = params.get("r") || "";

  if (TOKEN === "") {
    dot.className = "dot off";
    statText.textContent = T.noToken;
    return;
  }

  var ws = null;
  var connected = false;
  var retryTimer = null;
  var replaced = false;             // closed for another phone: no reconnect until asked

  // Longest leading decimal number of the stored text; anything not above 0 (or not finite)
  // gives the default.
  function readStoredSens() {
    var v = parseFloat(localStorage.getItem(SENS_STORAGE_KEY));
    return v > 0 && isFinite(v) ? v : SENS_DEFAULT;
  }

  var sens = readStoredSens();
  sensInput.value = String(sens);
  sensVal.textContent = sens.toFixed(1) + "x";

  // Two-finger scrolling as the phone itself scrolls (content follows the fingers) when
  // "natural"; otherwise as the wheel of a mouse. Kept on the phone like the sensitivity.
  var naturalScroll = localStorage.getItem(SCROLL_STORAGE_KEY) === "natural";

  // Controls added by the script: the key row, the take-back button and the scroll switch.
  function makeButton(id, label, attrs) {
    var b = document.createElement("button");
    if (id) b.id = id;
    b.className = "btn";
    b.type = "button";
    b.textContent = label;
    Object.keys(attrs || {}).forEach(function (k) { b.setAttribute(k, attrs[k]); });
    return b;
  }

  var keyRow = document.createElement("div");
  keyRow.className = "key-row";
  KEY_ROW.forEach(function (k) {
    var b = makeButton(null, T[k[2]], { "data-key": k[0] });
    b.addEventListener("click", function () { send({ t: "vk", code: k[1] }); });
    keyRow.appendChild(b);
  });
  kbd.appendChild(keyRow);

  var takeBack = makeButton("takeBack", T.takeBack, { "data-action": "take-back" });
  takeBack.className = "btn small";
  takeBack.hidden = true;
  $("statusbar").appendChild(takeBack);

  var scrollToggle = makeButton("scrollDir", T.scrollNatural, { "aria-pressed": String(naturalScroll) });
  scrollToggle.className = "btn small btn-toggle" + (naturalScroll ? " on" : "");
  document.querySelector(".sens-wrap").after(scrollToggle);

  function setStatus(on, text) {
    connected = on;
    dot.className = on ? "dot on" : "dot off";
    statText.textContent = text;
  }

  // Writes one control message as compact JSON, only while the channel is up; otherwise drops it.
  function send(msg) {
    if (!connected || ws === null || ws.readyState !== 1) return;
    if (naturalScroll && msg.t === "wheel") msg = { t: "wheel", dy: -msg.dy, dx: -msg.dx };
    try {
      ws.send(JSON.stringify(msg));
    } catch (e) {
      // a failed send is lost like any message sent while disconnected
    }
  }

  function channelURL() {
    var scheme = location.protocol === "https:" ? "wss://" : "ws://";
    var host = RELAY !== "" ? RELAY : location.host;
    return scheme + host + "/ws?k=" + encodeURIComponent(TOKEN) + "&role=phone";
  }

  // The pad's top-left corner, read once per gesture: reading it after every marker move would
  // force a layout on each touchmove.
  var padOriginCache = null;
  function padOrigin() {
    if (padOriginCache === null) {
      var r = pad.getBoundingClientRect();
      padOriginCache = { x: r.left, y: r.top };
    }
    return padOriginCache;
  }
  window.addEventListener("resize", function () { padOriginCache = null; });

  var recognizer = createRecognizer({
    now: function () { return Date.now(); },
    send: send,
    sens: function () { return sens; },
    startTimer: function (fn, ms) { return setTimeout(fn, ms); },
    stopTimer: function (h) { clearTimeout(h); },
    startTicker: function (fn, ms) { return setInterval(fn, ms); },
    stopTicker: function (h) { clearInterval(h); },
    showMarker: function (x, y) {
      var o = padOrigin();
      cursorDot.style.left = (x - o.x) + "px";
      cursorDot.style.top = (y - o.y) + "px";
      cursorDot.style.display = "block";
    },
    hideMarker: function () { cursorDot.style.display = "none"; },
    isDragging: function () { return pad.classList.contains("dragging"); },
    setDragging: function (on) { pad.classList.toggle("dragging", on); }
  });

  // Asks the PC that served this page whether its input reaches the desktop, and says so instead
  // of "ready" when it does not. A page from the relay has no such PC to ask and stays as it is.
  function tellInputState(sock) {
    if (RELAY !== "" || location.pathname !== "/" || typeof fetch !== "function") return;
    fetch("/input?k=" + encodeURIComponent(TOKEN), { cache: "no-store" })
      .then(function (r) { return r.ok ? r.json() : null; })
      .then(function (s) {
        if (!s || s.ok !== false || ws !== sock || !connected) return;
        statText.textContent = T.inputOff.replace("{reason}", String(s.reason || ""));
        dot.className = "dot off";
      }, function () { /* no answer: the page keeps saying it is connected */ });
  }

  // Opens the control channel unless one is already connecting or open.
  function connect() {
    if (ws !== null && (ws.readyState === 0 || ws.readyState === 1)) return;
    setStatus(false, T.connecting);
    var sock;
    try {
      sock = new WebSocket(channelURL());
    } catch (e) {
      // an address the browser refuses outright: wait for the retry button or a visibility change
      ws = null;
      return;
    }
    ws = sock;
    sock.onopen = function () {
      if (ws !== sock) return;
      setStatus(true, T.connected);
      tellInputState(sock);
    };
    sock.onclose = function (e) {
      if (ws !== sock) return; // an older socket that was already replaced
      ws = null;
      recognizer.reset();
      if (retryTimer !== null) clearTimeout(retryTimer);
      retryTimer = null;
      if (e.code === CLOSE_REPLACED) {
        // Another phone has the PC now: stay away until the user takes it back.
        replaced = true;
        setStatus(false, T.replaced);
        takeBack.hidden = false;
        return;
      }
      setStatus(false, T.disconnected);
      retryTimer = setTimeout(function () {
        retryTimer = null;
        connect();
      }, RECONNECT_DELAY_MS);
    };
    sock.onerror = function () {
      try {
        sock.close();
      } catch (e) {
        // the close event follows anyway
      }
    };
  }

  function pointsOf(list) {
    var out = [];
    for (var i = 0; i < list.length; i++) {
      out.push({ id: list[i].identifier, x: list[i].clientX, y: list[i].clientY });
    }
    return out;
  }

  var touchOpts = { passive: false };
  pad.addEventListener("touchstart", function (e) {
    e.preventDefault();
    padOriginCache = null;
    recognizer.touchStart(pointsOf(e.changedTouches));
  }, touchOpts);
  pad.addEventListener("touchmove", function (e) {
    e.preventDefault();
    recognizer.touchMove(pointsOf(e.changedTouches));
  }, touchOpts);
  pad.addEventListener("touchend", function (e) {
    e.preventDefault();
    recognizer.touchEnd(pointsOf(e.changedTouches), false);
  }, touchOpts);
  pad.addEventListener("touchcancel", function (e) {
    e.preventDefault();
    recognizer.touchEnd(pointsOf(e.changedTouches), true);
  }, touchOpts);
  pad.addEventListener("contextmenu", function (e) {
    e.preventDefault();
  });

  $("btnL").addEventListener("click", function () { send({ t: "click" }); });
  $("btnDbl").addEventListener("click", function () { send({ t: "dbl" }); });
  $("btnR").addEventListener("click", function () { send({ t: "rclick" }); });
  $("btnBack").addEventListener("click", function () { send({ t: "vk", code: VK_BACKSPACE }); });

  $("btnKey").addEventListener("click", function () {
    kbd.classList.add("open");
    setTimeout(function () { keyText.focus(); }, KEY_FOCUS_DELAY_MS);
  });
  $("btnKeyClose").addEventListener("click", function () {
    kbd.classList.remove("open");
  });

  function sendText() {
    var value = keyText.value;
    if (value === "") return;
    send({ t: "key", text: value });
    keyText.value = "";
  }

  $("btnSend").addEventListener("click", sendText);
  keyText.addEventListener("keydown", function (e) {
    // Enter that confirms an input-method candidate belongs to the input method.
    if (e.key !== "Enter" || e.isComposing) return;
    e.preventDefault();
    // An empty field passes Enter on, so a search box or a form can be submitted.
    if (keyText.value === "") send({ t: "vk", code: VK_ENTER });
    else sendText();
  });

  scrollToggle.addEventListener("click", function () {
    naturalScroll = !naturalScroll;
    localStorage.setItem(SCROLL_STORAGE_KEY, naturalScroll ? "natural" : "classic");
    scrollToggle.classList.toggle("on", naturalScroll);
    scrollToggle.setAttribute("aria-pressed", String(naturalScroll));
  });

  takeBack.addEventListener("click", function () {
    replaced = false;
    takeBack.hidden = true;
    connect();
  });

  sensInput.addEventListener("input", function () {
    sens = parseFloat(sensInput.value);
    localStorage.setItem(SENS_STORAGE_KEY, sensInput.value);
    sensVal.textContent = sens.toFixed(1) + "x";
  });

  $("retry").addEventListener("click", function () {
    replaced = false;
    takeBack.hidden = true;
    if (retryTimer !== null) {
      clearTimeout(retryTimer);
      retryTimer = null;
    }
    connect();
  });

  document.addEventListener("visibilitychange", function () {
    if (document.visibilityState === "visible" && !connected && !replaced) connect();
  });

  connect();
})();
