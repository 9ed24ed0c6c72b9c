// Linked into the test programs of the thread-sanitizer build only (tests/CMakeLists.txt).
//
// Qt starts a process with clone(CLONE_VM | CLONE_VFORK): the child borrows the parent's memory until
// it runs exec. GCC 12's thread sanitizer intercepts clone as if it were fork and lets the child undo,
// in that shared memory, the bookkeeping the parent set up for it: from then on the parent's mutex and
// condition-variable calls are no longer recorded, and every later hand-over under a lock is reported
// as a data race (clang 14's runtime goes the other way and stops reporting anything). The sanitizer
// turns vfork into fork for the same reason; this does the same for such a clone by giving the child
// a copy of the memory. The child still only runs exec, and the parent still waits for it.
#include <cstdarg>
#include <dlfcn.h>
#include <sched.h>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    // The optional arguments are read whether or not the flags use them: the sanitizer's clone takes
    // all three as plain pointers, and unused ones are never looked at.
    va_list optional;
    va_start(optional, arg);
    void* parentTid = va_arg(optional, void*);
    void* tls = va_arg(optional, void*);
    void* childTid = va_arg(optional, void*);
    va_end(optional);
    using CloneFunction = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto sanitizerClone = reinterpret_cast<CloneFunction>(dlsym(RTLD_NEXT, "clone"));
    const bool newProcessSharingMemory = (flags & CLONE_VM) != 0 && (flags & CLONE_THREAD) == 0;
    if (newProcessSharingMemory)
        flags &= ~CLONE_VM;
    return sanitizerClone(fn, stack, flags, arg, parentTid, tls, childTid);
}
