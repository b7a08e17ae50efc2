// The browser's side of the web host (linked with --js-library): the wait,
// the clock, the page's queued input, the canvas, the speaker and the
// WebSocket.  Their shared state is Module.qbx, made by qbxterm.html.
mergeInto(LibraryManager.library, {
  qbx_web_sleep: function(ms) {
    var q = Module['qbx'];
    if (q.pending) {
      q.pending = false;
      return 1;
    }
    return Asyncify.handleSleep(function(wakeUp) {
      q.sleeps++;
      var timer = setTimeout(function() {
        q.wake = null;
        wakeUp(0);
      }, ms);
      q.wake = function() {
        clearTimeout(timer);
        q.wake = null;
        q.pending = false;
        wakeUp(1);
      };
    });
  },

  qbx_web_now: function() { return performance.now(); },

  qbx_web_take_input: function(out, max) {
    var q = Module['qbx'], n = 0;
    while (q.input.length > 0 && n + 3 <= max) {
      var e = q.input.shift();
      HEAP32[(out >> 2) + n] = e[0];
      HEAP32[(out >> 2) + n + 1] = e[1];
      HEAP32[(out >> 2) + n + 2] = e[2];
      n += 3;
    }
    return n;
  },

  qbx_web_frame: function(rgb, width, height) {
    var q = Module['qbx'], canvas = q.canvas;
    if (!canvas) return;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      q.image = null;
    }
    var ctx = canvas.getContext('2d');
    if (!q.image) q.image = ctx.createImageData(width, height);
    var px = q.image.data, src = HEAPU32, base = rgb >> 2;
    for (var i = 0, n = width * height; i < n; i++) {
      var v = src[base + i];
      px[4 * i] = (v >> 16) & 255;
      px[4 * i + 1] = (v >> 8) & 255;
      px[4 * i + 2] = v & 255;
      px[4 * i + 3] = 255;
    }
    ctx.putImageData(q.image, 0, 0);
    q.frames++;
  },

  qbx_web_tone: function(hz) {
    var q = Module['qbx'];
    try {
      if (hz > 0) {
        if (!q.audio) q.audio = new (window.AudioContext || window.webkitAudioContext)();
        if (!q.osc) {
          q.osc = q.audio.createOscillator();
          q.osc.type = 'square';
          var gain = q.audio.createGain();
          gain.gain.value = 0.05;
          q.osc.connect(gain);
          gain.connect(q.audio.destination);
          q.osc.start();
        }
        q.osc.frequency.value = hz;
      } else if (q.osc) {
        q.osc.stop();
        q.osc = null;
      }
    } catch (e) {
      // No sound in this browser: a silent PC.
    }
  },

  qbx_ws_open: function(url) {
    var q = Module['qbx'];
    var ws;
    try {
      ws = new WebSocket(UTF8ToString(url), ['binary']);
    } catch (e) {
      return -1;
    }
    ws.binaryType = 'arraybuffer';
    q.ws = ws;
    q.wsrx = [];
    q.wsstate = 0;
    q.wswhy = '';
    ws.onopen = function() {
      if (q.ws !== ws) return;
      q.wsstate = 1;
      q.notify();
    };
    ws.onmessage = function(ev) {
      if (q.ws !== ws) return;
      var data = ev.data;
      if (typeof data === 'string') data = new TextEncoder().encode(data);
      q.wsrx.push(new Uint8Array(data));
      q.notify();
    };
    ws.onerror = function() {
      if (q.ws !== ws) return;
      q.wswhy = q.wswhy || 'the connection failed';
    };
    ws.onclose = function(ev) {
      if (q.ws !== ws) return;
      q.wsstate = 2;
      if (!q.wswhy && ev.code !== 1000) q.wswhy = 'closed with code ' + ev.code + (ev.reason ? ': ' + ev.reason : '');
      q.notify();
    };
    return 0;
  },

  qbx_ws_state: function() { return Module['qbx'].ws ? Module['qbx'].wsstate : 2; },

  qbx_ws_read: function(buf, n) {
    var q = Module['qbx'], got = 0;
    while (q.wsrx && q.wsrx.length > 0 && got < n) {
      var chunk = q.wsrx[0], take = Math.min(chunk.length, n - got);
      HEAPU8.set(chunk.subarray(0, take), buf + got);
      got += take;
      if (take === chunk.length) q.wsrx.shift();
      else q.wsrx[0] = chunk.subarray(take);
    }
    if (got === 0 && (!q.ws || q.wsstate === 2)) return -1;
    return got;
  },

  qbx_ws_write: function(buf, n) {
    var q = Module['qbx'];
    if (!q.ws || q.wsstate === 2) return -1;
    // Held back while opening, or while the browser still holds a lot unsent.
    if (q.wsstate !== 1 || q.ws.bufferedAmount > 262144) return 0;
    q.ws.send(HEAPU8.slice(buf, buf + n));
    return n;
  },

  qbx_ws_why: function(buf, n) { stringToUTF8(Module['qbx'].wswhy || '', buf, n); },

  qbx_ws_close: function() {
    var q = Module['qbx'];
    if (q.ws) {
      try {
        q.ws.close();
      } catch (e) {
      }
      q.wsstate = 2;
    }
  },
});
