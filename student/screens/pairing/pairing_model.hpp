#pragma once
// What the pairing prompt shows and how it reacts: the code typed so far (up to six digits),
// the name to remember the teacher by, the teacher's address, identification code and expiry,
// the error line, and whether a submission may be made. Main thread only.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "student/connection/pair_request_info.hpp"

namespace sonorvale::student {

class PairingModel {
  public:
    static constexpr std::size_t codeLength = 6;

    std::string code;
    std::string name;
    std::string host;
    std::string identify;
    std::string expires;  // "HH:mm", local time
    std::optional<std::string> error;
    bool busy = false;
    bool disabled = false;

    std::function<void(const std::string& code, const std::string& name)> onSubmit;
    std::function<void()> onLater;
    // Called after every change the card has to show.
    std::function<void()> onChanged;

    // A fresh card for `request`; the expiry is shown in local time.
    void reset(const PairRequestInfo& request);
    // The digits of `typed`, at most six: what the code field keeps of any text put into it.
    static std::string fieldCode(const std::string& typed);
    void setCode(const std::string& typed);
    bool canSubmit() const;
    // Return in the code field or the confirm button: submits when allowed.
    void submit();
    void later();
    // The answer to a submission; true when the prompt should close.
    bool apply(PairOutcome outcome);

  private:
    void changed() const;
};

}  // namespace sonorvale::student
