// The root of the system's own exception classes.
#pragma once

#include <exception>
#include <string>

namespace tamrel {

// Created without a text, the message is the exception's own class name
// (an EStreamReadError raised so reads "EStreamReadError"). Messages are
// fixed English texts in UTF-8.
class TCommonException : public std::exception {
public:
  TCommonException() = default;
  explicit TCommonException(std::string message) : fMessage(std::move(message)), fHasText(true) {}

  const char* what() const noexcept override;
  const std::string& Message() const noexcept { return (void)what(), fMessage; }

private:
  mutable std::string fMessage;
  bool fHasText = false;
};

// Declares an exception class with the two constructors of its root.
#define TAMREL_EXCEPTION(Name, Base) \
  class Name : public Base {         \
  public:                            \
    using Base::Base;                \
  }

}  // namespace tamrel
