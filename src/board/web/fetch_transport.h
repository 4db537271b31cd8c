#pragma once
// Requests through the browser's fetch(): started at once, answered later from the browser's event
// loop, between frames. A request that takes longer than the time-out is aborted and answered
// as no answer.
#include <cstdint>
#include <map>
#include <memory>

#include "board/run_sender.h"

namespace rv::board {

class FetchTransport : public AsyncTransport {
  public:
    explicit FetchTransport(double timeoutSeconds);
    ~FetchTransport() override;
    void send(const Request& r, Done done) override;

    struct Pending;

  private:
    double timeout_;
};

}  // namespace rv::board
