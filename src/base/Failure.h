#pragma once
// The one way the program says that something failed, outside the format libraries (whose
// result codes are theirs): what kind of thing failed, and a sentence in words that a user can
// read as it stands. Success is the absence of a Failure, never an empty text.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace sonimage::base {

enum class FailureKind {
    Input,   // a file of the user's cannot be read, or is not what it must be
    Output,  // the result cannot be written where it goes (folder, rights, disk)
    Program, // a program the job runs is missing, cannot start, failed or was killed
    Limit,   // the work is beyond what the result can hold
};

struct Failure {
    FailureKind Kind = FailureKind::Program;
    std::string Message; // UTF-8, a sentence without a final full stop
};

// Nothing, or why the step failed.
using MaybeFailure = std::optional<Failure>;

// A value, or why there is none.
template <typename T>
class Expected {
public:
    Expected(T Value) : FValue(std::move(Value)) {}
    Expected(Failure Why) : FValue(std::move(Why)) {}

    explicit operator bool() const { return std::holds_alternative<T>(FValue); }
    const T& operator*() const { return std::get<T>(FValue); }
    const T* operator->() const { return &std::get<T>(FValue); }
    const Failure& Why() const { return std::get<Failure>(FValue); }

private:
    std::variant<T, Failure> FValue;
};

} // namespace sonimage::base
