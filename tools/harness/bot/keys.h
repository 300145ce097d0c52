// Where the bot's keys go, and a record of the keys a run was given, written
// as a key script (the format of --script, see
// src/engine/platform/virtual/virtual_platform.h), so that the run can be
// played again without whoever pressed them: the bot's keys, and the key the
// harness types to close a level's tally.
//
// Keys given while frame F is being presented are read by the pump that
// follows, the one a script reaches as frame F + 1: written down as due at
// F + 1, they come back at the same moment, in the same order.
#pragma once

#include <cstdint>
#include <string>

#include "engine/platform/platform.h"

namespace ifold::harness {

// Where the bot's key presses go (the backend's input, and maybe a record).
class BotKeys {
 public:
  virtual ~BotKeys() = default;
  virtual void press(int key) = 0;
  virtual void release(int key) = 0;
};

// The name a script gives a virtual-key code: the key's name where the script
// reader knows one, else its number in three digits. Empty for 0 and codes
// past 255, which no script can name.
std::string script_key_name(int key);

// The lines of a key script, in the order given. A key or character that no
// script line can hold makes the record unusable: save() then says so.
class KeyRecord {
 public:
  KeyRecord();
  void down(std::int64_t frame, int key);
  void up(std::int64_t frame, int key);
  void type(std::int64_t frame, char c);  // a printable character
  const std::string& text() const { return text_; }
  // Puts the script in place of the file; false with `error` set (and the
  // file as it was) when it cannot.
  bool save(const std::string& path, std::string& error) const;

 private:
  void key_line(std::int64_t frame, const char* action, int key);
  void line(std::int64_t frame, const char* action, const std::string& arg);
  std::string text_;
  std::string fault_;  // why the record cannot be replayed, empty when it can
};

// The bot's keys into the input, each also written to a record when there is one.
class RecordedBotKeys : public BotKeys {
 public:
  RecordedBotKeys(eng::InputState& input, KeyRecord* record, std::int64_t frame)
      : input_(input), record_(record), frame_(frame) {}
  void press(int key) override;
  void release(int key) override;

 private:
  eng::InputState& input_;
  KeyRecord* record_;
  std::int64_t frame_;  // the frame the record gives the keys
};

}  // namespace ifold::harness
