// The trained model is a bit-exact function of the inputs. These checks stop
// a build whose floating-point settings would change results: fast-math
// reorders and contracts, and x87 arithmetic on 32-bit x86 keeps excess
// precision.
#pragma once

#if defined(__FAST_MATH__)
#error "Pelvandor must not be built with fast-math: results would differ between builds."
#endif

#if defined(__i386__) && !defined(__SSE2_MATH__)
#error "On 32-bit x86 build Pelvandor with -msse2 -mfpmath=sse (x87 excess precision changes results)."
#endif
