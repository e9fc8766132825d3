// Double-double numbers (an unevaluated sum hi + lo, about 106 bits) for
// the steps of the polygon coverage where cancellation bites: moving far
// vertices into pixel coordinates and cutting far edges at scan lines.
// Error-free sums and Dekker's products use plain binary64 operations only,
// so every target gives the same bits.
#pragma once

namespace {

struct DD {
    double hi, lo;
};

// a + b exactly, as hi + lo.
inline DD two_sum(double a, double b) {
    double s = a + b;
    double bb = s - a;
    double err = (a - (s - bb)) + (b - bb);
    return {s, err};
}

// a + b exactly when |a| >= |b| (or a is 0).
inline DD quick_two_sum(double a, double b) {
    double s = a + b;
    return {s, b - (s - a)};
}

// Veltkamp's split of a into 26 + 27 significant bits.
inline void split(double a, double &high, double &low) {
    const double factor = 134217729.0;  // 2^27 + 1
    double t = factor * a;
    high = t - (t - a);
    low = a - high;
}

// a * b exactly, as hi + lo (Dekker); no overflow for the magnitudes here.
inline DD two_prod(double a, double b) {
    double p = a * b;
    double ah, al, bh, bl;
    split(a, ah, al);
    split(b, bh, bl);
    double err = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
    return {p, err};
}

inline DD dd(double a) { return {a, 0.0}; }

inline DD operator+(DD a, DD b) {
    DD s = two_sum(a.hi, b.hi);
    DD t = two_sum(a.lo, b.lo);
    s.lo += t.hi;
    s = quick_two_sum(s.hi, s.lo);
    s.lo += t.lo;
    return quick_two_sum(s.hi, s.lo);
}

inline DD operator-(DD a) { return {-a.hi, -a.lo}; }
inline DD operator-(DD a, DD b) { return a + (-b); }

inline DD operator*(DD a, DD b) {
    DD p = two_prod(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return quick_two_sum(p.hi, p.lo);
}

inline DD operator/(DD a, DD b) {
    double q1 = a.hi / b.hi;
    DD r = a - b * dd(q1);
    double q2 = r.hi / b.hi;
    r = r - b * dd(q2);
    double q3 = r.hi / b.hi;
    DD q = quick_two_sum(q1, q2);
    return q + dd(q3);
}

inline bool operator<(DD a, DD b) { return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo); }
inline bool operator<=(DD a, DD b) { return a.hi < b.hi || (a.hi == b.hi && a.lo <= b.lo); }
inline bool operator==(DD a, DD b) { return a.hi == b.hi && a.lo == b.lo; }

// a - c rounded once, for c near a (a's pixel index): a.hi - c is exact.
inline double offset(DD a, double c) { return (a.hi - c) + a.lo; }

}  // namespace
