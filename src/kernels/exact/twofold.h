// Error-free transformations: a sum or a product as its rounded value and
// the exact rounding error, and the few double-double steps built on them.
// Dekker's split stands in for a fused multiply-add, which the build
// forbids; inputs stay far enough from overflow (below 2^995) for it.
#pragma once

namespace lirvek::exact {

// hi + lo, with |lo| at most half an ulp of hi.
struct Twofold {
    double hi, lo;
};

inline Twofold two_sum(double a, double b) {
    double s = a + b;
    double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// Needs |a| >= |b| (or a = 0).
inline Twofold quick_two_sum(double a, double b) {
    double s = a + b;
    return {s, b - (s - a)};
}

inline Twofold two_product(double a, double b) {
    constexpr double splitter = 134217729.0;  // 2^27 + 1
    double ca = splitter * a, cb = splitter * b;
    double ah = ca - (ca - a), al = a - ah;
    double bh = cb - (cb - b), bl = b - bh;
    double p = a * b;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

inline Twofold operator+(Twofold a, Twofold b) {
    Twofold s = two_sum(a.hi, b.hi);
    return quick_two_sum(s.hi, s.lo + (a.lo + b.lo));
}

inline Twofold operator-(Twofold a) { return {-a.hi, -a.lo}; }

inline Twofold operator-(Twofold a, Twofold b) { return a + (-b); }

inline Twofold operator+(Twofold a, double b) {
    Twofold s = two_sum(a.hi, b);
    return quick_two_sum(s.hi, s.lo + a.lo);
}

inline Twofold operator*(Twofold a, Twofold b) {
    Twofold p = two_product(a.hi, b.hi);
    return quick_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

// The double nearest hi + lo (to within an ulp).
inline double rounded(Twofold a) { return a.hi + a.lo; }
inline double rounded(double a) { return a; }

// a*b in double-double (Precise) or in plain binary64: code written with
// it runs at either precision, and the arithmetic on the result follows.
template <bool Precise>
inline auto product(double a, double b) {
    if constexpr (Precise) {
        return two_product(a, b);
    } else {
        return a * b;
    }
}

// a*b - c*d with one rounding's worth of error.
inline double cross_difference(double a, double b, double c, double d) {
    return rounded(two_product(a, b) - two_product(c, d));
}

}  // namespace lirvek::exact
