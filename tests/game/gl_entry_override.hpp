#pragma once
// Stands in for one of libepoxy's GL dispatch pointers while an instance lives, and puts the original
// back afterwards. The entry must already be resolved (called once): libepoxy's first-call stub calls
// through the pointer again, which would then be the stand-in.

namespace app_test {

template <typename Fn> class gl_entry_override {
public:
    gl_entry_override(Fn& entry, Fn stand_in) : entry(entry), saved(entry) { entry = stand_in; }
    ~gl_entry_override() { entry = saved; }
    gl_entry_override(const gl_entry_override&) = delete;
    gl_entry_override& operator=(const gl_entry_override&) = delete;

    // The function the entry pointed to before.
    Fn original() const { return saved; }

private:
    Fn& entry;
    Fn saved;
};

} // namespace app_test
