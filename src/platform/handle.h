#pragma once
// Weak handles: the only way to keep a reference to an object or component across frames.
// A handle reads as empty once its target has been destroyed.
#include <memory>

namespace rv {

struct Lifetime {
    bool alive = true;
};

// Something a handle can point at: owns the shared life flag its handles watch.
class Tracked {
public:
    Tracked() : life_(std::make_shared<Lifetime>()) {}
    Tracked(const Tracked&) : life_(std::make_shared<Lifetime>()) {}
    Tracked& operator=(const Tracked&) { return *this; }
    virtual ~Tracked() { life_->alive = false; }
    bool alive() const { return life_->alive; }
    const std::shared_ptr<Lifetime>& trackedLife_() const { return life_; }

protected:
    void markDead() { life_->alive = false; }

private:
    std::shared_ptr<Lifetime> life_;
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : ptr_(p), life_(p ? p->trackedLife_() : nullptr) {}
    Ref(T& p) : Ref(&p) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) : ptr_(o.get()), life_(o.get() ? o.get()->trackedLife_() : nullptr) {}

    T* get() const { return life_ && life_->alive ? ptr_ : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    bool operator==(const T* p) const { return get() == p; }
    void reset() { ptr_ = nullptr; life_.reset(); }

private:
    T* ptr_ = nullptr;
    std::shared_ptr<Lifetime> life_;
};

}  // namespace rv
