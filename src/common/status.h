// The one shape in which a step below the windows reports failure: ok, or what kind of thing
// failed and the words the user is to see. The window or the command line that started the
// work shows those words once; nothing below them shows a box.
#pragma once

#include <QString>
#include <cassert>
#include <optional>
#include <utility>
#include <vector>

namespace common {

class [[nodiscard]] Status {
  public:
    enum class Kind {
        Ok,
        Io,           // a file could not be read or written
        Database,     // the engine refused a statement, or the file is no database it can read
        NotFound,     // what was asked for is not there (no password kept for the account)
        Unavailable,  // a service (the desktop's keyring, a server) did not answer, or refused
        Usage,        // the command or what was typed was put wrongly: nothing was tried
    };

    Status() = default;
    static Status ok() { return {}; }
    // A failure of `kind` (never Ok) told to the user in `message`, which is never empty.
    static Status failure(Kind kind, QString message) {
        assert(kind != Kind::Ok && !message.isEmpty());
        return Status(kind, std::move(message));
    }

    bool isOk() const { return kind_ == Kind::Ok; }
    Kind kind() const { return kind_; }
    // The words for the user; empty when ok.
    const QString& message() const { return message_; }

  private:
    Status(Kind kind, QString message) : kind_(kind), message_(std::move(message)) {}
    Kind kind_ = Kind::Ok;
    QString message_;
};

// A value, or the Status that says why there is none.
template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : value_(std::move(value)) {}
    Result(Status failure) : status_(std::move(failure)) { assert(!status_.isOk()); }

    bool isOk() const { return value_.has_value(); }
    explicit operator bool() const { return isOk(); }
    const T& operator*() const {
        assert(value_);
        return *value_;
    }
    const T* operator->() const {
        assert(value_);
        return &*value_;
    }
    T value_or(T other) const { return value_ ? *value_ : std::move(other); }
    const std::optional<T>& optional() const { return value_; }
    // Ok when there is a value.
    const Status& status() const { return status_; }

  private:
    std::optional<T> value_;
    Status status_;
};

// What a step that goes on after a failure, or has news besides (an old file converted), has to
// tell: in the order it happened, each in a message box or, for a failure, a warning box.
struct Notice {
    enum class Box { Message, Warning };
    Box box;
    QString text;
};
using Notices = std::vector<Notice>;

}  // namespace common
