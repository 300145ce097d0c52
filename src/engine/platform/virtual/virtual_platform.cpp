/*
 * Reads a line-based script of input events, each tagged with a frame number or a millisecond
 * time, into ScriptEvent records, and replays them on a platform whose clock moves only when the
 * game presents a frame or delays. parse_script hands "pad" and "mouse" lines to two helpers and
 * parses key, type, close, blur and focus lines itself. schedule appends the parsed events, and
 * pump, which present and delay both call, applies each due event to the input state and keeps the
 * rest. advance_to moves the millisecond clock and, while recording, mixes whole sound blocks up
 * to it into a raw float file.
 */
#include "engine/platform/virtual/virtual_platform.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace eng {

// ---- script --------------------------------------------------------------------

int script_key_code(const std::string& raw) {
  // The name is upper-cased first, so "esc", "Esc" and "ESC" all give the same code.
  std::string n;
  for (char c : raw) n.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  if (n.empty()) return 0;
  // A single letter or digit is its own upper-case character code ("a" gives 65). Any other single
  // character is unknown. This means "F" alone returns here as a letter and never reaches the
  // F-key branch.
  if (n.size() == 1) {
    const char c = n[0];
    if (c >= 'A' && c <= 'Z') return c;
    if (c >= '0' && c <= '9') return c;
    return 0;
  }
  // Two or three digits are a raw code in 1..255, so "13" gives 13 and "00" gives 0. Longer digit
  // strings are refused before stoi, so it cannot overflow.
  if (std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    if (n.size() > 3) return 0;
    const int v = std::stoi(n);
    return v > 0 && v < 256 ? v : 0;
  }
  static const struct {
    const char* name;
    int code;
  } names[] = {{"ESC", 27},    {"ENTER", 13},  {"SPACE", 32},  {"LEFT", 37},      {"UP", 38},
               {"RIGHT", 39},  {"DOWN", 40},   {"LCTRL", 162}, {"RCTRL", 163},    {"LALT", 164},
               {"RALT", 165},  {"LSHIFT", 160}, {"RSHIFT", 161}, {"PLUS", 187},   {"MINUS", 189},
               {"BACKSPACE", 8}, {"TAB", 9}};
  for (const auto& k : names) {
    if (n == k.name) return k.code;
  }
  // "NUM0".."NUM9" map to 96..105. For example, "NUM7" gives 103.
  if (n.size() == 4 && n.compare(0, 3, "NUM") == 0 && n[3] >= '0' && n[3] <= '9') return 96 + (n[3] - '0');
  // "F1".."F12" map to 112..123. "F0" and "F13" fall through to 0.
  if (n[0] == 'F' && n.size() <= 3 && std::all_of(n.begin() + 1, n.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const int f = std::stoi(n.substr(1));
    if (f >= 1 && f <= 12) return 111 + f;
  }
  return 0;
}

namespace {

// The rest of a "pad N ..." line into ev; false with `error` saying what is wrong.
bool parse_pad_event(std::istringstream& words, ScriptEvent& ev, std::string& error) {
  const auto upper = [](std::string w) {
    for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return w;
  };
  // Accepts 1..6 digits, with a leading '-' only when sign is set, so stoi always fits in an int.
  // The callers check the range themselves.
  const auto number = [](const std::string& w, bool sign, int& out) {
    const size_t start = sign && !w.empty() && w[0] == '-' ? 1 : 0;
    if (w.size() <= start || w.size() > start + 6 ||
        !std::all_of(w.begin() + static_cast<long>(start), w.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    out = std::stoi(w);
    return true;
  };
  std::vector<std::string> args;
  // Words are collected up to the first one that starts with '#', which begins a trailing comment.
  for (std::string w; words >> w && w[0] != '#';) args.push_back(w);
  if (args.size() < 2) {
    error = "'pad' needs a pad number and an action (connect, disconnect, hit, down, up, axis)";
    return false;
  }
  if (!number(args[0], false, ev.pad) || ev.pad > 999) {
    error = "bad pad number '" + args[0] + "' (0..999)";
    return false;
  }
  const std::string what = upper(args[1]);
  // want is the word count a complete event has: 2 for connect and disconnect, 4 for axis, 3 for a
  // button. It is used after parsing to reject extra words.
  const size_t want = what == "CONNECT" || what == "DISCONNECT" ? 2 : what == "AXIS" ? 4 : 3;
  if (what == "CONNECT" || what == "DISCONNECT") {
    ev.action = what == "CONNECT" ? ScriptEvent::Action::PadConnect : ScriptEvent::Action::PadDisconnect;
  } else if (what == "HIT" || what == "DOWN" || what == "UP") {
    // A button's index in this list becomes ev.key, so reordering it changes which PadButton each
    // name means.
    static const char* const kButtons[] = {"A",  "B",  "X",   "Y",     "BACK",  "START",
                                           "LB", "RB", "DUP", "DDOWN", "DLEFT", "DRIGHT"};
    if (args.size() < 3) {
      error = "'pad N " + args[1] + "' needs a button";
      return false;
    }
    const std::string name = upper(args[2]);
    const auto it = std::find(std::begin(kButtons), std::end(kButtons), name);
    if (it == std::end(kButtons)) {
      error = "unknown pad button '" + args[2] + "'";
      return false;
    }
    ev.key = static_cast<int>(it - std::begin(kButtons));  // the PadButton order
    ev.action = what == "HIT" ? ScriptEvent::Action::PadHit
                : what == "DOWN" ? ScriptEvent::Action::PadDown
                                 : ScriptEvent::Action::PadUp;
  } else if (what == "AXIS") {
    // A missing axis name becomes an empty string, which fails the LX/LY check.
    const std::string name = args.size() > 2 ? upper(args[2]) : "";
    if (name != "LX" && name != "LY") {
      error = "'pad N axis' needs LX or LY";
      return false;
    }
    if (args.size() < 4 || !number(args[3], true, ev.value) || ev.value < -32768 || ev.value > 32767) {
      error = "'pad N axis' needs a position in -32768..32767";
      return false;
    }
    ev.key = static_cast<int>(name == "LX" ? PadAxis::LeftX : PadAxis::LeftY);
    ev.action = ScriptEvent::Action::PadAxis;
  } else {
    error = "unknown pad action '" + args[1] + "'";
    return false;
  }
  // For example, "pad 0 hit A now" has 4 words against a want of 3, so the error names "now".
  if (args.size() > want) {
    error = "unexpected '" + args[want] + "' after the event";
    return false;
  }
  return true;
}

// The rest of a "mouse ..." line into ev; false with `error` saying what is wrong.
bool parse_mouse_event(std::istringstream& words, ScriptEvent& ev, std::string& error) {
  std::vector<std::string> args;
  for (std::string w; words >> w && w[0] != '#';) {
    // All words are upper-cased here, so button names and actions match in any case. Digits are
    // unchanged.
    for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    args.push_back(w);
  }
  // A leading '-' is always accepted by the syntax check, and the lo..hi range then decides. For
  // move, 0..16384 rejects negatives.
  const auto number = [](const std::string& w, int lo, int hi, int& out) {
    const size_t start = !w.empty() && w[0] == '-' ? 1 : 0;
    if (w.size() <= start || w.size() > start + 6 ||
        !std::all_of(w.begin() + static_cast<long>(start), w.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    out = std::stoi(w);
    return out >= lo && out <= hi;
  };
  if (args.empty()) {
    error = "'mouse' needs an action (move, hit, down, up, wheel)";
    return false;
  }
  const std::string& what = args[0];
  // Button and wheel events are two words long; move sets its own count.
  size_t want = 2;
  if (what == "MOVE") {
    want = 3;
    // The column is stored in ev.value and the row in ev.y.
    if (args.size() < 3 || !number(args[1], 0, 16384, ev.value) || !number(args[2], 0, 16384, ev.y)) {
      error = "'mouse move' needs a column and a row in 0..16384";
      return false;
    }
    ev.action = ScriptEvent::Action::MouseMove;
  } else if (what == "HIT" || what == "DOWN" || what == "UP") {
    const std::string b = args.size() > 1 ? args[1] : "";
    // The buttons are coded 1 for left, 2 for right and 3 for middle. 0 marks an unknown or
    // missing button.
    ev.key = b == "L" || b == "LEFT" ? 1 : b == "R" || b == "RIGHT" ? 2 : b == "M" || b == "MIDDLE" ? 3 : 0;
    if (ev.key == 0) {
      error = b.empty() ? "'mouse " + args[0] + "' needs a button (L, R, M)" : "unknown mouse button '" + b + "'";
      return false;
    }
    ev.action = what == "HIT"    ? ScriptEvent::Action::MouseHit
                : what == "DOWN" ? ScriptEvent::Action::MouseDown
                                 : ScriptEvent::Action::MouseUp;
  } else if (what == "WHEEL") {
    if (args.size() < 2 || !number(args[1], -1000, 1000, ev.value)) {
      error = "'mouse wheel' needs a number of notches in -1000..1000";
      return false;
    }
    ev.action = ScriptEvent::Action::MouseWheel;
  } else {
    error = "unknown mouse action '" + args[0] + "'";
    return false;
  }
  if (args.size() > want) {
    error = "unexpected '" + args[want] + "' after the event";
    return false;
  }
  return true;
}

}  // namespace

// Parsed events are appended to out. Parsing stops at the first bad line with "line N: ..." in
// error, but events from earlier lines stay in out. Blank lines and lines that start with '#' are
// skipped.
bool parse_script(const std::string& text, std::vector<ScriptEvent>& out, std::string& error) {
  std::istringstream in(text);
  std::string raw;
  int line_no = 0;
  while (std::getline(in, raw)) {
    ++line_no;
    // A trailing '\r' is removed so that CRLF files parse the same as LF files.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const auto fail = [&](const std::string& what) {
      error = "line " + std::to_string(line_no) + ": " + what;
      return false;
    };
    std::string line = raw;
    std::istringstream words(line);
    std::string when, action;
    if (!(words >> when) || when[0] == '#') continue;

    ScriptEvent ev;
    ev.line = line_no;
    if (when[0] == 'f' || when[0] == 'F') {
      ev.when = ScriptEvent::When::Frame;
    } else if (when[0] == 't' || when[0] == 'T') {
      ev.when = ScriptEvent::When::Time;
    } else {
      return fail("expected f<frame> or t<ms> at the start, found '" + when + "'");
    }
    // 1..15 digits always fit in the long long that stoll returns.
    const std::string num = when.substr(1);
    if (num.empty() || num.size() > 15 ||
        !std::all_of(num.begin(), num.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return fail("bad frame or time '" + when + "'");
    }
    ev.at = std::stoll(num);

    if (!(words >> action) || action[0] == '#') return fail("missing action after '" + when + "'");
    // The action is lower-cased, so "HIT" and "Hit" are both accepted.
    for (char& c : action) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    if (action == "type") {
      // Rest of the line, verbatim (a '#' here is typed, not a comment).
      std::string rest;
      std::getline(words, rest);
      // Only the one separator character is dropped. "t500 type  hi", with two spaces, types " hi"
      // with its leading space.
      if (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.erase(0, 1);
      if (rest.empty()) return fail("'type' needs a text");
      ev.action = ScriptEvent::Action::Type;
      ev.text = rest;
      out.push_back(ev);
      continue;
    }

    if (action == "pad") {
      // The helper writes its message into error, and fail then overwrites error with the line
      // prefix added.
      if (!parse_pad_event(words, ev, error)) return fail(error);
      out.push_back(ev);
      continue;
    }

    if (action == "mouse") {
      if (!parse_mouse_event(words, ev, error)) return fail(error);
      out.push_back(ev);
      continue;
    }

    // The remaining actions take at most one argument. A word that starts with '#' counts as a
    // comment, not an argument.
    std::string arg, extra;
    words >> arg;
    if (!arg.empty() && arg[0] == '#') arg.clear();
    if (words >> extra && extra[0] != '#') return fail("unexpected '" + extra + "' after the event");

    if (action == "hit" || action == "down" || action == "up") {
      if (arg.empty()) return fail("'" + action + "' needs a key");
      ev.key = script_key_code(arg);
      if (ev.key == 0) return fail("unknown key '" + arg + "'");
      ev.action = action == "hit"    ? ScriptEvent::Action::Hit
                  : action == "down" ? ScriptEvent::Action::Down
                                     : ScriptEvent::Action::Up;
    } else if (action == "close" || action == "blur" || action == "focus") {
      if (!arg.empty()) return fail("'" + action + "' takes no argument");
      ev.action = action == "close"  ? ScriptEvent::Action::Close
                  : action == "blur" ? ScriptEvent::Action::Blur
                                     : ScriptEvent::Action::Focus;
    } else {
      return fail("unknown action '" + action + "'");
    }
    out.push_back(ev);
  }
  return true;
}

// ---- platform ------------------------------------------------------------------

VirtualPlatform::VirtualPlatform(VirtualConfig config) : config_(config) {
  // Refresh must be positive because present divides by it. A negative present time would move the
  // clock backwards and is treated as 0.
  if (config_.refresh_hz <= 0) config_.refresh_hz = 60;
  if (config_.present_ms < 0) config_.present_ms = 0;
}

VirtualPlatform::~VirtualPlatform() {
  close_display();
  if (sound_out_) std::fclose(sound_out_);
}

// Reopening restarts both frame counters at 0, so recording begins at the current clock. The
// result is false if the file cannot be opened, and sound then goes unrecorded.
bool VirtualPlatform::record_sound(const std::string& path) {
  if (sound_out_) std::fclose(sound_out_);
  sound_out_ = std::fopen(path.c_str(), "wb");
  recorded_frames_ = clock_frames_ = 0;
  return sound_out_ != nullptr;
}

// The display is closed first, so a failed GL open leaves it closed. A size that sane_display_size
// rejects falls back to 800x600.
bool VirtualPlatform::open_display(const DisplayRequest& req, int& out_w, int& out_h) {
  close_display();
  request_ = req;
  int w = req.width, h = req.height;
  if (!sane_display_size(w, h)) {
    w = 800;
    h = 600;
  }
  if (config_.render && !gl_window_.open(title_, w, h)) return false;
  open_ = true;
  width_ = w;
  height_ = h;
  ++opened_count_;
  out_w = w;
  out_h = h;
  return true;
}

void VirtualPlatform::close_display() {
  gl_window_.close();
  open_ = false;
}

void VirtualPlatform::advance_to(std::int64_t t) {
  // The clock never goes backwards, so a time at or before now does nothing.
  if (t <= now_) return;
  // Sound positions follow the virtual clock, so one-shots end on time.
  const std::int64_t f0 = now_ * Mixer::kRate / 1000;
  // Frame positions are derived from absolute milliseconds, not added up step by step. That way,
  // many short advances give the same frame total as one long one, with no rounding drift.
  const std::int64_t f1 = t * Mixer::kRate / 1000;
  now_ = t;
  if (!sound_out_) {
    pending_frames_ += f1 - f0;
    return;
  }
  // Recording: whole blocks, as a device pulls them, up to the clock.
  clock_frames_ += f1 - f0;
  float block[2 * kRecordBlock];
  // Only whole kRecordBlock blocks are mixed. The remainder waits for a later advance, just as a
  // device pulls fixed-size buffers.
  while (recorded_frames_ + kRecordBlock <= clock_frames_) {
    mixer_.mix(block, kRecordBlock);
    std::fwrite(block, sizeof(float), 2 * kRecordBlock, sound_out_);
    recorded_frames_ += kRecordBlock;
  }
}

void VirtualPlatform::present(int sync) {
  gl_window_.swap();
  // With sync 0 the clock moves by the configured present time. Any other value waits for the next
  // refresh boundary.
  if (sync == 0) {
    advance_to(now_ + config_.present_ms);
  } else {
    // Next refresh boundary strictly after now: floor(k * 1000 / hz).
    const std::int64_t hz = config_.refresh_hz;
    std::int64_t k = now_ * hz / 1000;
    while (k * 1000 / hz <= now_) ++k;
    advance_to(k * 1000 / hz);
  }
  // The frame counter rises before pump, so an event scheduled for frame N fires right after the
  // N-th present.
  ++frames_;
  pump();
}

void VirtualPlatform::delay(int ms) {
  // A zero or negative delay leaves the clock alone but still pumps, so events due at the current
  // time apply.
  if (ms > 0) advance_to(now_ + ms);
  pump();
}

void VirtualPlatform::schedule(const std::vector<ScriptEvent>& events) {
  // Events are appended without sorting, and pump scans the whole list each time, so order in the
  // list only sets the order of same-pump events.
  script_.insert(script_.end(), events.begin(), events.end());
}

void VirtualPlatform::apply(const ScriptEvent& ev) {
  InputState& in = input_;
  switch (ev.action) {
    // A hit presses and releases the key in the same pump.
    case ScriptEvent::Action::Hit:
      in.press(ev.key);
      in.release(ev.key);
      break;
    case ScriptEvent::Action::Down:
      in.press(ev.key);
      break;
    case ScriptEvent::Action::Up:
      in.release(ev.key);
      break;
    case ScriptEvent::Action::Type:
      for (unsigned char c : ev.text) in.type_char(c);
      break;
    case ScriptEvent::Action::Close:
      in.close_requested = true;
      break;
    case ScriptEvent::Action::Blur:
      // Losing focus releases every held key and suspends input until a focus event.
      in.suspended = true;
      in.release_all();
      break;
    case ScriptEvent::Action::Focus:
      in.suspended = false;
      break;
    case ScriptEvent::Action::PadConnect:
      // The pad calls update the input state themselves, through the `in` they are passed.
      pads_.connect(ev.pad, in);
      break;
    case ScriptEvent::Action::PadDisconnect:
      pads_.disconnect(ev.pad, in);
      break;
    case ScriptEvent::Action::PadHit:
      pads_.button(ev.pad, static_cast<PadButton>(ev.key), true, in);
      pads_.button(ev.pad, static_cast<PadButton>(ev.key), false, in);
      break;
    case ScriptEvent::Action::PadDown:
    case ScriptEvent::Action::PadUp:
      pads_.button(ev.pad, static_cast<PadButton>(ev.key), ev.action == ScriptEvent::Action::PadDown, in);
      break;
    case ScriptEvent::Action::PadAxis:
      pads_.axis(ev.pad, static_cast<PadAxis>(ev.key), ev.value, in);
      break;
    case ScriptEvent::Action::MouseMove:
      in.mouse_move(ev.value, ev.y);
      break;
    case ScriptEvent::Action::MouseHit:
      in.mouse_press(ev.key);
      in.mouse_release(ev.key);
      break;
    case ScriptEvent::Action::MouseDown:
      in.mouse_press(ev.key);
      break;
    case ScriptEvent::Action::MouseUp:
      in.mouse_release(ev.key);
      break;
    case ScriptEvent::Action::MouseWheel:
      in.mouse_scroll(ev.value);
      break;
  }
}

void VirtualPlatform::pump() {
  gl_window_.drain_events();
  // An event is due by the frame count or by the clock, as its tag says. Frame 0 and time 0 events
  // fire on the first pump.
  const auto due = [this](const ScriptEvent& ev) {
    return ev.when == ScriptEvent::When::Frame ? ev.at <= frames_ : ev.at <= now_;
  };
  // This returns early when nothing is due, so the list is not rebuilt on every frame.
  if (std::none_of(script_.begin(), script_.end(), due)) return;
  std::vector<ScriptEvent> rest;
  // Due events apply in script order, and the others keep their order in rest.
  for (const ScriptEvent& ev : script_) {
    if (due(ev)) {
      apply(ev);
    } else {
      rest.push_back(ev);
    }
  }
  script_.swap(rest);
}

}  // namespace eng
