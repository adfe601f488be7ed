#pragma once
// A fixed array of slots whose storage is allocated when it is first written to. A machine may
// list up to 255 ports, and a port's table of slave slots is only ever used once the port is
// opened; until then every slot reads as its default.

#include <array>
#include <cstddef>
#include <memory>

template <typename Slot, std::size_t N>
class LazySlotArray {
    using Array = std::array<Slot, N>;

  public:
    LazySlotArray() = default;
    LazySlotArray(const LazySlotArray& other)
        : slots_(other.slots_ ? std::make_unique<Array>(*other.slots_) : nullptr) {}
    LazySlotArray& operator=(const LazySlotArray& other) {
        if (this != &other) {
            slots_ = other.slots_ ? std::make_unique<Array>(*other.slots_) : nullptr;
        }
        return *this;
    }
    LazySlotArray(LazySlotArray&&) noexcept = default;
    LazySlotArray& operator=(LazySlotArray&&) noexcept = default;

    // Writable access allocates the slots; read-only access never does.
    Slot& operator[](std::size_t index) { return Slots()[index]; }
    const Slot& operator[](std::size_t index) const { return View()[index]; }
    static constexpr std::size_t size() { return N; }
    auto begin() { return Slots().begin(); }
    auto end() { return Slots().end(); }
    auto begin() const { return View().begin(); }
    auto end() const { return View().end(); }
    bool Allocated() const { return slots_ != nullptr; }

  private:
    Array& Slots() {
        if (!slots_) {
            slots_ = std::make_unique<Array>();
        }
        return *slots_;
    }
    const Array& View() const {
        static const Array* const defaults = new Array();
        return slots_ ? *slots_ : *defaults;
    }

    std::unique_ptr<Array> slots_;
};
