// Double-double numbers (an unevaluated sum hi + lo, about 106 bits) and
// the error-free transformations they are built on: a sum or a product as
// its rounded value and the exact rounding error.  Dekker's split stands in
// for a fused multiply-add, which the build forbids; inputs stay far enough
// from overflow (below 2^995) for it.  Plain binary64 operations only, so
// every target gives the same bits.
//
// Two kinds of number share this arithmetic and differ in how they add:
//   Twofold  (the exact kernels): one two_sum of the high parts, the low
//            parts added plainly;
//   DD       (the polygon coverage, moving far vertices into pixel
//            coordinates and cutting far edges at scan lines): two
//            two_sums, accurate when the high parts cancel.
// Each kernel's bits come from its own sum; the two types do not mix.
#pragma once

namespace lirvek {

enum class Sum { plain, renormalised };

// hi + lo, with |lo| at most half an ulp of hi.
template <Sum S>
struct DoubleDouble {
    double hi, lo;
};

using Twofold = DoubleDouble<Sum::plain>;
using DD = DoubleDouble<Sum::renormalised>;

template <class T = Twofold>
inline T two_sum(double a, double b) {
    double s = a + b;
    double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// Needs |a| >= |b| (or a = 0).
template <class T = Twofold>
inline T quick_two_sum(double a, double b) {
    double s = a + b;
    return {s, b - (s - a)};
}

template <class T = Twofold>
inline T two_product(double a, double b) {
    constexpr double splitter = 134217729.0;  // 2^27 + 1
    double ca = splitter * a, cb = splitter * b;
    double ah = ca - (ca - a), al = a - ah;
    double bh = cb - (cb - b), bl = b - bh;
    double p = a * b;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

template <Sum S>
inline DoubleDouble<S> operator+(DoubleDouble<S> a, DoubleDouble<S> b) {
    using T = DoubleDouble<S>;
    T s = two_sum<T>(a.hi, b.hi);
    if constexpr (S == Sum::plain) {
        return quick_two_sum<T>(s.hi, s.lo + (a.lo + b.lo));
    } else {
        T t = two_sum<T>(a.lo, b.lo);
        s.lo += t.hi;
        s = quick_two_sum<T>(s.hi, s.lo);
        s.lo += t.lo;
        return quick_two_sum<T>(s.hi, s.lo);
    }
}

template <Sum S>
inline DoubleDouble<S> operator-(DoubleDouble<S> a) {
    return {-a.hi, -a.lo};
}

template <Sum S>
inline DoubleDouble<S> operator-(DoubleDouble<S> a, DoubleDouble<S> b) {
    return a + (-b);
}

template <Sum S>
inline DoubleDouble<S> operator*(DoubleDouble<S> a, DoubleDouble<S> b) {
    using T = DoubleDouble<S>;
    T p = two_product<T>(a.hi, b.hi);
    return quick_two_sum<T>(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

// ---- Twofold: the exact kernels' steps ------------------------------------

inline Twofold operator+(Twofold a, double b) {
    Twofold s = two_sum(a.hi, b);
    return quick_two_sum(s.hi, s.lo + a.lo);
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

// ---- DD: the polygon coverage's steps -------------------------------------

inline DD dd(double a) { return {a, 0.0}; }

inline DD operator/(DD a, DD b) {
    double q1 = a.hi / b.hi;
    DD r = a - b * dd(q1);
    double q2 = r.hi / b.hi;
    r = r - b * dd(q2);
    double q3 = r.hi / b.hi;
    DD q = quick_two_sum<DD>(q1, q2);
    return q + dd(q3);
}

inline bool operator<(DD a, DD b) { return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo); }
inline bool operator<=(DD a, DD b) { return a.hi < b.hi || (a.hi == b.hi && a.lo <= b.lo); }
inline bool operator==(DD a, DD b) { return a.hi == b.hi && a.lo == b.lo; }

// a - c rounded once, for c near a (a's pixel index): a.hi - c is exact.
inline double offset(DD a, double c) { return (a.hi - c) + a.lo; }

}  // namespace lirvek
