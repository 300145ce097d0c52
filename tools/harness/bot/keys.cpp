/*
 * Turns key codes into the names a key script reads, and builds a script from the keys given. Each
 * press, release or typed character becomes one line of the form "f<frame> <action> <arg>",
 * appended to text_ in the order given. A key or character that no line can hold sets fault_,
 * keeping only the first reason, and save() then refuses to write. RecordedBotKeys sends each key
 * to the input first, and writes it to the record only when there is one.
 */
#include "keys.h"

#include <cstdio>

#include "engine/media/file_write.h"
#include "engine/platform/virtual/virtual_platform.h"

namespace ifold::harness {

std::string script_key_name(int key) {
  if (key <= 0 || key > 255) return {};
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return std::string(1, static_cast<char>(key));
  static const char* const kNames[] = {"ESC",   "ENTER", "SPACE", "LEFT",   "UP",     "RIGHT", "DOWN",
                                       "LCTRL", "RCTRL", "LALT",  "RALT",   "LSHIFT", "RSHIFT", "PLUS",
                                       "MINUS", "BACKSPACE", "TAB"};
  // A name is returned only when the script reader turns that same name back into this code, so
  // the name reads back as the same key.
  for (const char* n : kNames)
    if (eng::script_key_code(n) == key) return n;
  for (int k = 0; k <= 9; ++k) {
    const std::string n = "NUM" + std::to_string(k);
    if (eng::script_key_code(n) == key) return n;
  }
  for (int k = 1; k <= 12; ++k) {
    const std::string n = "F" + std::to_string(k);
    if (eng::script_key_code(n) == key) return n;
  }
  // Three digits, so that a small code is not read as a digit key.
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", key);
  return digits;
}

KeyRecord::KeyRecord() {
  text_ =
      "# Keys recorded by ironfold-harness --record-keys: play them again with --script\n"
      "# and the recorded run's other options, without --bot. A line \"type\" followed\n"
      "# by two blanks types one blank (it ends in that blank).\n";
}

void KeyRecord::line(std::int64_t frame, const char* action, const std::string& arg) {
  // For example, pressing 'A' at frame 12 appends "f12 down A".
  text_ += "f" + std::to_string(frame) + " " + action + " " + arg + "\n";
}

void KeyRecord::key_line(std::int64_t frame, const char* action, int key) {
  const std::string name = script_key_name(key);
  if (name.empty()) {
    // The key gets no line at all; only the first fault is kept, so a later fault never replaces
    // it.
    if (fault_.empty()) fault_ = "key code " + std::to_string(key) + " has no name in a key script";
    return;
  }
  line(frame, action, name);
}

void KeyRecord::down(std::int64_t frame, int key) { key_line(frame, "down", key); }
void KeyRecord::up(std::int64_t frame, int key) { key_line(frame, "up", key); }

void KeyRecord::type(std::int64_t frame, char c) {
  // Only printable ASCII from 0x20 to 0x7e gets a line. A blank makes "type" followed by two
  // blanks, as the header explains.
  if (c < 0x20 || c > 0x7e) {
    if (fault_.empty()) fault_ = "character " + std::to_string(static_cast<unsigned char>(c)) +
                                 " cannot be typed by a key script";
    return;
  }
  line(frame, "type", std::string(1, c));
}

bool KeyRecord::save(const std::string& path, std::string& error) const {
  if (!fault_.empty()) {
    error = "cannot record the keys in " + path + ": " + fault_;
    return false;
  }
  return eng::replace_file(path, text_.data(), text_.size(), error);
}

void RecordedBotKeys::press(int key) {
  input_.press(key);
  if (record_) record_->down(frame_, key);
}

void RecordedBotKeys::release(int key) {
  input_.release(key);
  if (record_) record_->up(frame_, key);
}

}  // namespace ifold::harness
