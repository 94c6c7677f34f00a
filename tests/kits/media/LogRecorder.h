// Records the lines written to the process-wide log while it lives, then
// puts the previous log back. Any thread may write; read the lines once the
// writers are done.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/log/kpLog.h"
#include "core/text/kxUTF8.h"

namespace tamrel {

class TLogRecorder {
public:
  TLogRecorder() : fPrevious(GetLog()), fLog(MakeRef<TLines>()) { SetLog(fLog); }
  ~TLogRecorder() { SetLog(fPrevious); }
  TLogRecorder(const TLogRecorder&) = delete;
  TLogRecorder& operator=(const TLogRecorder&) = delete;

  const std::vector<std::string>& Lines() const { return fLog->Lines; }
  // True when some line contains the text.
  bool Saw(const std::string& text) const {
    return std::any_of(Lines().begin(), Lines().end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }

private:
  class TLines : public TLog {
  public:
    void WriteLine(const UString& line) override {
      std::lock_guard lock(fLock);
      Lines.push_back(Utf16ToUtf8(line));
    }
    std::vector<std::string> Lines;

  private:
    std::mutex fLock;
  };
  TRef<TLog> fPrevious;
  TRef<TLines> fLog;
};

}  // namespace tamrel
