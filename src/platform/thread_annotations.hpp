#pragma once
// Lock annotations for the platform layer, which cannot include the core's own header: GUARDED_BY(m)
// says that a member may only be touched while `m` is held. They document the rule here and are checked
// where clang's -Wthread-safety compiles them; with other compilers they expand to nothing. Defined only
// when the core's header has not defined them already, so a file may include both.

#ifndef GUARDED_BY
#if defined(__clang__)
#define GUARDED_BY(lock) __attribute__((guarded_by(lock)))
#else
#define GUARDED_BY(lock)
#endif
#endif
