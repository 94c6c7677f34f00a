// A project's resources for the text image suites: named streams held in
// memory, counted as they are opened, and images by name.
#pragma once

#include <map>
#include <vector>

#include "core/streams/kxStream.h"
#include "text/images/kxFileAccessor.h"

namespace tamrel {

class TTestFileAccessor : public TFileAccessor {
public:
  TRef<TImage> GetImage(const UString& name) override {
    ++ImageRequests;
    auto found = Images.find(name);
    return found == Images.end() ? nullptr : found->second;
  }
  TRef<TStream> OpenStream(const UString& name) override {
    Opened.push_back(name);
    auto found = Streams.find(name);
    if (found == Streams.end()) return nullptr;
    auto stream = MakeRef<TMemoryStream>();
    stream->Write(found->second, static_cast<int32_t>(found->second.size()));
    stream->SetPosition(0);
    return stream;
  }

  void Store(const UString& name, TMemoryStream* stream) {
    Streams[name] = std::vector<uint8_t>(stream->Memory(), stream->Memory() + stream->GetSize());
  }

  std::map<UString, std::vector<uint8_t>> Streams;
  std::map<UString, TRef<TImage>> Images;
  std::vector<UString> Opened;
  int32_t ImageRequests = 0;
};

}  // namespace tamrel
