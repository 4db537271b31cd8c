#pragma once
// Resumable timed routines: C++20 coroutines owned by a component.
//
//   Routine fadeThenLoad() {           // a member function of a component
//       co_await wait(1.0f);           // scaled game time
//       engine().loadScene("CarMenu");
//   }
//   void onStart() override { fadeThenLoad(); }
//
// The first step runs inside the call that starts the routine, up to its first wait. A wait of N
// seconds resumes on the first later frame at which N seconds have passed; the engine resumes
// routines once per frame, after the frame hooks. A routine ends with its component's object,
// or when stopped.
#include <coroutine>
#include <cstdint>
#include <type_traits>

namespace rv {

class Component;
class Engine;

class Routine {
public:
    struct promise_type {
        Component* owner = nullptr;
        double wakeAt = 0;
        bool realtime = false;
        int64_t suspendedFrame = -1;
        uint64_t id = 0;

        template <class C, class... A>
            requires std::is_base_of_v<Component, std::remove_cvref_t<C>>
        explicit promise_type(C& self, A&&...) : owner(&self) {}
        template <class C, class... A>
            requires std::is_base_of_v<Component, std::remove_pointer_t<std::remove_cvref_t<C>>>
        explicit promise_type(C* self, A&&...) : owner(self) {}

        Routine get_return_object();
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept;
    };

    Routine() = default;
    explicit Routine(uint64_t id) : id_(id) {}
    uint64_t id() const { return id_; }
    explicit operator bool() const { return id_ != 0; }

private:
    uint64_t id_ = 0;
};

struct WaitAwaiter {
    float seconds;
    bool realtime;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<Routine::promise_type> h) const;
    void await_resume() const noexcept {}
};

// co_await wait(s): s seconds of scaled game time; waitRealtime ignores the time scale;
// nextFrame resumes on the following frame.
inline WaitAwaiter wait(float seconds) { return {seconds, false}; }
inline WaitAwaiter waitRealtime(float seconds) { return {seconds, true}; }
inline WaitAwaiter nextFrame() { return {0.0f, false}; }

}  // namespace rv
