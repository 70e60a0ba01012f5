/*
 * Supplies the plane geometry of the library: inclusive integer boxes, points and vectors in
 * doubles, and 3 by 3 matrices that move them. Matrices are stored row by row and act on column
 * vectors, so x becomes m0 x + m1 y + m2; points take the translation in m2 and m5, vectors leave
 * it out. Angles are in radians, and nearly equal or nearly zero values are judged by the shared
 * tolerances. VectorUL does its turning for a y axis that points down, by mirroring y around the
 * common helpers.
 */
#include "imbra/core/Geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Imbra {

namespace {

// An absolute tolerance, applied to coordinates, unit vectors and angles alike, whatever the size
// of the numbers.
constexpr double kTolerance = 1e-10;
// Multiplied by the scale found in decomposeSimilarity, and also the smallest scale accepted
// there.
constexpr double kDecompositionTolerance = 1e-7;
constexpr double kPi = 3.14159265358979323846;

// Compares exactly: a bottom row that is off 0, 0, 1 by the least amount takes the path with the
// division.
bool isIdentityPerspective(const Matrix2d& matrix)
{
    return matrix.m[6] == 0.0 && matrix.m[7] == 0.0 && matrix.m[8] == 1.0;
}

int saturatedInt(std::int64_t v)
{
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// Direction of (x, y) in [0, 2 pi); vertical vectors use the given angles.
double directionOf(double x, double y, double upAngle, double downAngle, bool up)
{
    // Catches near-vertical vectors before the division by x. The caller decides through up which
    // of the two angles they get, the zero vector included.
    if (std::fabs(x) <= kTolerance)
        return up ? upAngle : downAngle;
    // atan covers only the right half-plane, so the left half is shifted by pi and negative angles
    // by a full turn: (-1, -1) gives pi/4 + pi = 5 pi/4, and (1, -1) gives -pi/4 + 2 pi = 7 pi/4.
    double a = std::atan(y / x);
    // Without this a vector a hair below the positive x axis would answer almost 2 pi instead of
    // 0.
    if (std::fabs(a) <= kTolerance)
        a = 0.0;
    if (x < 0)
        a += kPi;
    if (a < 0)
        a += 2 * kPi;
    return a;
}

void rotateComponents(double& x, double& y, double angle)
{
    if (angle == 0.0)
        return;
    double c = std::cos(angle);
    double s = std::sin(angle);
    double rx = x * c - y * s;
    double ry = x * s + y * c;
    // Removes rounding residue: (1, 0) turned by pi/2 has an x of about 6e-17, which becomes 0.
    // The early return for angle 0 leaves even tiny components as they are.
    x = std::fabs(rx) < kTolerance ? 0.0 : rx;
    y = std::fabs(ry) < kTolerance ? 0.0 : ry;
}

// Even-odd test of a point against a closed polygon.
bool insidePolygon(double px, double py, int count, const Point2d* v)
{
    bool inside = false;
    // j trails i by one vertex, starting at the last, so the closing edge is tested too.
    for (int i = 0, j = count - 1; i < count; j = i++) {
        // An edge counts when exactly one end lies above py. A vertex shared by two edges is thus
        // not counted twice, and horizontal edges drop out, which keeps the division below from
        // dividing by zero.
        if ((v[i].y > py) != (v[j].y > py)) {
            double crossX = v[j].x + (py - v[j].y) * (v[i].x - v[j].x) / (v[i].y - v[j].y);
            if (px < crossX)
                inside = !inside;
        }
    }
    return inside;
}

// One side of the parametric edge clip: narrows [t0, t1] to where p t <= q
// holds; false when nothing of the edge remains.
bool clipSide(double p, double q, double& t0, double& t1)
{
    // The edge runs parallel to this side, so it lies wholly within it or wholly outside.
    if (p == 0.0)
        return q >= 0.0;
    double t = q / p;
    // A negative p means the edge enters through this side, which can only raise t0; a positive p
    // means it leaves, which can only lower t1.
    if (p < 0) {
        if (t > t1)
            return false;
        if (t > t0)
            t0 = t;
    } else {
        if (t < t0)
            return false;
        if (t < t1)
            t1 = t;
    }
    return true;
}

} // namespace

// Rounds halves upwards: 2.5 gives 3 and -2.5 gives -2. NaN gives 0, and values beyond the int
// range are held at its ends before the cast, whose result would otherwise be undefined.
int roundToInt(double v)
{
    double r = std::floor(v + 0.5);
    if (std::isnan(r))
        return 0;
    if (r <= -2147483648.0)
        return INT_MIN;
    if (r >= 2147483647.0)
        return INT_MAX;
    return static_cast<int>(r);
}

// The corner is inclusive: origin 10 with width 5 ends at 14. A width of 0 ends at 9, before the
// origin, which makes a box that size() reports as 0 wide.
Offset lastCorner(const Offset& origin, const Size& size)
{
    return Offset(origin.x + size.width - 1, origin.y + size.height - 1);
}

// ---- Point2d, Point3d

void Point2d::transform(const Matrix2d& matrix)
{
    const double* m = matrix.m;
    // Both results are worked out before x or y is written, since each needs the old values of
    // both.
    double tx = m[0] * x + m[1] * y + m[2];
    double ty = m[3] * x + m[4] * y + m[5];
    if (!isIdentityPerspective(matrix)) {
        double w = m[6] * x + m[7] * y + m[8];
        tx /= w;
        ty /= w;
    }
    x = tx;
    y = ty;
}

double Point2d::distance(const Point2d& other) const { return std::hypot(x - other.x, y - other.y); }

double Point2d::length() const { return std::sqrt(x * x + y * y); }

Vector2d Point2d::operator-(const Point2d& other) const { return Vector2d(x - other.x, y - other.y); }

Point2d Point2d::operator+(const Vector2d& v) const { return Point2d(x + v.x, y + v.y); }

Point2d& Point2d::operator+=(const Vector2d& v)
{
    x += v.x;
    y += v.y;
    return *this;
}

bool Point2d::operator==(const Point2d& other) const
{
    return std::fabs(x - other.x) < kTolerance && std::fabs(y - other.y) < kTolerance;
}

bool Point2d::operator!=(const Point2d& other) const { return !(*this == other); }

bool Point3d::operator==(const Point3d& other) const
{
    return std::fabs(x - other.x) < kTolerance && std::fabs(y - other.y) < kTolerance &&
           std::fabs(z - other.z) < kTolerance;
}

bool Point3d::operator!=(const Point3d& other) const { return !(*this == other); }

// ---- BoundingBox

BoundingBox::BoundingBox() : minX(INT_MAX), minY(INT_MAX), maxX(INT_MIN), maxY(INT_MIN) {}

// Stores the corners as given, without sorting them; a minimum above its maximum makes an empty
// box.
void BoundingBox::set(int x0, int y0, int x1, int y1)
{
    minX = x0;
    minY = y0;
    maxX = x1;
    maxY = y1;
}

void BoundingBox::set(const Offset& origin, const Size& size)
{
    Offset last = lastCorner(origin, size);
    set(origin.x, origin.y, last.x, last.y);
}

// The empty box has its minima at INT_MAX and its maxima at INT_MIN, so the first point it is
// expanded by becomes all four sides.
void BoundingBox::setEmpty() { *this = BoundingBox(); }

bool BoundingBox::contains(int x, int y) const
{
    return minX <= x && x <= maxX && minY <= y && y <= maxY;
}

// The box of setEmpty passes this test in any box, which is what lets unionWith answer the other
// box unchanged.
bool BoundingBox::contains(const BoundingBox& other) const
{
    return other.minX >= minX && other.maxX <= maxX && other.minY >= minY && other.maxY <= maxY;
}

Size BoundingBox::size() const
{
    // In 64 bits: the empty box and boxes spanning the whole int range
    // would overflow; an empty extent is 0.
    std::int64_t w = static_cast<std::int64_t>(maxX) - minX + 1;
    std::int64_t h = static_cast<std::int64_t>(maxY) - minY + 1;
    return Size(saturatedInt(std::max<std::int64_t>(w, 0)), saturatedInt(std::max<std::int64_t>(h, 0)));
}

// The first point seeds the box, whatever it held before, so there must be at least one point.
void BoundingBox::setToPoints(int count, const Offset* points)
{
    set(points[0].x, points[0].y, points[0].x, points[0].y);
    expandToInclude(count, points);
}

void BoundingBox::expandToInclude(int x, int y)
{
    // Both sides are checked so that the empty box takes the point whole.
    if (x > maxX)
        maxX = x;
    if (x < minX)
        minX = x;
    if (y > maxY)
        maxY = y;
    if (y < minY)
        minY = y;
}

void BoundingBox::expandToInclude(int count, const Offset* points)
{
    for (int i = 1; i < count; ++i)
        expandToInclude(points[i].x, points[i].y);
}

// With columns 0 to 9, an x of 12 becomes 9 and -3 becomes 0. Input and output may be the same
// object, as each coordinate is read before it is written.
void BoundingBox::clampPoint(const Offset& in, Offset& out) const
{
    out.x = std::min(std::max(in.x, minX), maxX);
    out.y = std::min(std::max(in.y, minY), maxY);
}

// Sides are inclusive, so columns 0 to 9 meet columns 9 to 12 but not 10 to 12. A box from
// setEmpty meets nothing.
bool BoundingBox::intersects(const BoundingBox& other) const
{
    return std::max(minX, other.minX) <= std::min(maxX, other.maxX) &&
           std::max(minY, other.minY) <= std::min(maxY, other.maxY);
}

bool BoundingBox::intersection(const BoundingBox& other, BoundingBox& out) const
{
    // On false, out keeps its old value.
    if (!intersects(other))
        return false;
    out.set(std::max(minX, other.minX), std::max(minY, other.minY), std::min(maxX, other.maxX),
            std::min(maxY, other.maxY));
    return true;
}

// Gives the smallest box around both, which may cover cells of neither: columns 0 to 2 and 8 to 9
// give 0 to 9.
void BoundingBox::unionWith(const BoundingBox& other, BoundingBox& out) const
{
    if (contains(other)) {
        out = *this;
    } else if (other.contains(*this)) {
        out = other;
    } else {
        out.set(std::min(minX, other.minX), std::min(minY, other.minY), std::max(maxX, other.maxX),
                std::max(maxY, other.maxY));
    }
}

// Answers the bounds of the part of the polygon inside this box, not the clipped outline. Edge
// pieces within the box and box corners within the polygon are collected, and out is set from
// their extremes; on false it is left alone.
bool BoundingBox::clipPolygon(int count, const Point2d* vertices, BoundingBox& out) const
{
    if (count <= 0 || !vertices)
        return false;
    const double left = minX, right = maxX, top = minY, bottom = maxY;
    std::vector<Point2d> kept;
    // An edge adds at most two points and the box at most four corners, so this room suffices
    // without reallocation.
    kept.reserve(3 * static_cast<size_t>(count) + 3 + 4);
    for (int i = 0; i < count; ++i) {
        const Point2d& a = vertices[i];
        const Point2d& b = vertices[(i + 1) % count];
        double dx = b.x - a.x, dy = b.y - a.y;
        double t0 = 0.0, t1 = 1.0;
        // The four calls narrow one range of t along a + t (b - a). For columns and rows 0 to 10
        // and an edge from (-5, 5) to (15, 5), the left side raises t0 to 0.25 and the right side
        // lowers t1 to 0.75, giving the points (0, 5) and (10, 5).
        if (!clipSide(-dx, a.x - left, t0, t1) || !clipSide(dx, right - a.x, t0, t1) ||
            !clipSide(-dy, a.y - top, t0, t1) || !clipSide(dy, bottom - a.y, t0, t1))
            continue;
        if (t0 == 0.0)
            kept.push_back(a);                                  // a vertex inside the box
        else
            kept.push_back(Point2d(a.x + t0 * dx, a.y + t0 * dy));  // entry point
        // When t1 is still 1 the end vertex lies inside and is added as the start of the next
        // edge.
        if (t1 < 1.0)
            kept.push_back(Point2d(a.x + t1 * dx, a.y + t1 * dy));  // exit point
    }
    // A polygon that encloses corners of the box keeps them too; without
    // them a polygon covering the whole box would clip to nothing.
    const double cornersX[4] = {left, right, right, left};
    const double cornersY[4] = {top, top, bottom, bottom};
    for (int c = 0; c < 4; ++c)
        if (insidePolygon(cornersX[c], cornersY[c], count, vertices))
            kept.push_back(Point2d(cornersX[c], cornersY[c]));
    // Fewer than three points enclose no area.
    if (kept.size() <= 2)
        return false;
    // Of the extremes found here the lower ones are truncated and the upper ones rounded: points
    // from 2.7 to 8.5 give columns 2 to 9.
    double x0 = kept[0].x, x1 = kept[0].x, y0 = kept[0].y, y1 = kept[0].y;
    for (const Point2d& p : kept) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    // The points lie inside the box, so the truncation stays in range.
    out.set(static_cast<int>(x0), static_cast<int>(y0), roundToInt(x1), roundToInt(y1));
    return true;
}

// ---- Vector2d

void Vector2d::set(double vx, double vy)
{
    x = vx;
    y = vy;
}

void Vector2d::assign(const Vector2d& other)
{
    x = other.x;
    y = other.y;
}

void Vector2d::transform(const Matrix2d& matrix)
{
    const double* m = matrix.m;
    double tx = m[0] * x + m[1] * y;
    double ty = m[3] * x + m[4] * y;
    if (!isIdentityPerspective(matrix)) {
        double w = m[6] * x + m[7] * y + m[8];
        tx /= w;
        ty /= w;
    }
    x = tx;
    y = ty;
}

void Vector2d::rotate(double angle) { rotateComponents(x, y, angle); }

double Vector2d::length() const { return std::sqrt(x * x + y * y); }

// A y of 0 counts as up here, so the zero vector answers pi/2.
double Vector2d::angle() const { return directionOf(x, y, kPi / 2, 3 * kPi / 2, y >= 0); }

// The unsigned angle, 0 to pi. Rounding can push the cosine of parallel vectors just past 1 or -1,
// where acos would give NaN, hence the two limits. A vector of zero length gives NaN.
double Vector2d::angleBetween(const Vector2d& other) const
{
    double q = dot(other) / (length() * other.length());
    if (q > 1.0)
        return 0.0;
    if (q < -1.0)
        return kPi;
    return std::acos(q);
}

// Turns a copy of the other vector back by this one's angle and reads off what remains: from (0,
// 1) to (-1, 0) the copy becomes (0, 1), so the answer is pi/2, counter-clockwise.
double Vector2d::relativeAngle(const Vector2d& other) const
{
    Vector2d turned(other.x, other.y);
    turned.rotate(-angle());
    return turned.angle();
}

void Vector2d::normalize()
{
    double len = length();
    // A vector this short has no dependable direction and is left as it is, so the result does not
    // have to be of length 1.
    if (len <= kTolerance)
        return;
    x /= len;
    y /= len;
    // A component that is nearly 0 is made exactly 0 and the other exactly 1 or -1, so axis
    // directions come out without residue.
    if (std::fabs(x) <= kTolerance) {
        x = 0.0;
        if (std::fabs(y) > kTolerance)
            y = y < 0 ? -1.0 : 1.0;
    } else if (std::fabs(y) <= kTolerance) {
        y = 0.0;
        x = x < 0 ? -1.0 : 1.0;
    }
}

void Vector2d::normalized(Vector2d& out) const
{
    out.x = x;
    out.y = y;
    // The qualified call runs this class's normalize whatever the class of the object behind out.
    out.Vector2d::normalize();
}

void Vector2d::negate()
{
    x = -x;
    y = -y;
}

// A quarter turn that takes (1, 0) to (0, 1). The locals allow out to be this vector itself.
void Vector2d::perpendicular(Vector2d& out) const
{
    double px = -y, py = x;
    out.x = px;
    out.y = py;
}

double Vector2d::dot(const Vector2d& other) const { return x * other.x + y * other.y; }

// Unit vectors are compared, so the tolerance limits the angle between them and not their lengths.
// A zero vector stays zero and matches no vector of real length.
bool Vector2d::isCodirectional(const Vector2d& other) const
{
    Vector2d a, b;
    normalized(a);
    other.normalized(b);
    return (a - b).length() <= kTolerance;
}

bool Vector2d::isParallel(const Vector2d& other) const
{
    Vector2d a, b;
    normalized(a);
    other.normalized(b);
    // Opposite directions count as parallel, so one unit vector is flipped when the two point
    // apart.
    if (dot(other) < 0)
        b.negate();
    return (a - b).length() <= kTolerance;
}

bool Vector2d::equals(const Vector2d& other) const
{
    return std::fabs(x - other.x) <= kTolerance && std::fabs(y - other.y) <= kTolerance;
}

// Keeps the length and drops the smaller component: (3, -4) becomes (0, -5). Equal components go
// to the x axis.
void Vector2d::snapToAxis(Vector2d& out) const
{
    double len = length();
    if (std::fabs(x) >= std::fabs(y))
        out.set(x < 0 ? -len : len, 0.0);
    else
        out.set(0.0, y < 0 ? -len : len);
}

Point2d Vector2d::operator-(const Point2d& point) const { return Point2d(x - point.x, y - point.y); }

Vector2d Vector2d::operator-(const Vector2d& other) const { return Vector2d(x - other.x, y - other.y); }

Vector2d Vector2d::operator-() const { return Vector2d(-x, -y); }

Vector2d& Vector2d::operator-=(const Vector2d& other)
{
    x -= other.x;
    y -= other.y;
    return *this;
}

Vector2d Vector2d::operator+(const Vector2d& other) const { return Vector2d(x + other.x, y + other.y); }

Point2d Vector2d::operator+(const Point2d& point) const { return Point2d(x + point.x, y + point.y); }

Vector2d& Vector2d::operator+=(const Vector2d& other)
{
    x += other.x;
    y += other.y;
    return *this;
}

Vector2d Vector2d::operator*(double factor) const { return Vector2d(x * factor, y * factor); }

Vector2d& Vector2d::operator*=(double factor)
{
    x *= factor;
    y *= factor;
    return *this;
}

Vector2d Vector2d::operator/(double divisor) const { return Vector2d(x / divisor, y / divisor); }

Vector2d& Vector2d::operator/=(double divisor)
{
    x /= divisor;
    y /= divisor;
    return *this;
}

bool Vector2d::operator==(const Vector2d& other) const
{
    return std::fabs(x - other.x) < kTolerance && std::fabs(y - other.y) < kTolerance;
}

bool Vector2d::operator!=(const Vector2d& other) const
{
    return std::fabs(x - other.x) >= kTolerance || std::fabs(y - other.y) >= kTolerance;
}

// ---- VectorUL

void VectorUL::rotate(double angle)
{
    // Mirrors y, turns, and mirrors back, so a positive angle is counter-clockwise as seen with y
    // pointing down: (1, 0) turned by pi/2 becomes (0, -1).
    double ry = -y;
    rotateComponents(x, ry, angle);
    // Negating a plain 0 would give -0.0.
    y = ry == 0.0 ? 0.0 : -ry;
}

// Up is a negative y here, so (0, -1) answers pi/2, while the zero vector counts as down and
// answers 3 pi/2.
double VectorUL::angle() const { return directionOf(x, -y, kPi / 2, 3 * kPi / 2, y < 0); }

double VectorUL::relativeAngle(const Vector2d& other) const
{
    VectorUL turned(other.x, other.y);
    turned.rotate(-angle());
    return turned.angle();
}

void VectorUL::perpendicular(Vector2d& out) const { Vector2d::perpendicular(out); }

// ---- Matrix2d

Matrix2d::Matrix2d() : m{1, 0, 0, 0, 1, 0, 0, 0, 1} {}

Matrix2d::Matrix2d(const Vector2d& translation) : Matrix2d() { setTranslation(translation); }

// The product applies b to a point first and a second. It is built in a matrix of its own, so
// multiply and premultiply can assign it over one of their operands.
Matrix2d Matrix2d::product(const Matrix2d& a, const Matrix2d& b)
{
    Matrix2d r;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            r.m[3 * row + col] = a.m[3 * row] * b.m[col] + a.m[3 * row + 1] * b.m[3 + col] +
                                 a.m[3 * row + 2] * b.m[6 + col];
    return r;
}

// The other matrix acts before this one; in premultiply it acts after it.
void Matrix2d::multiply(const Matrix2d& other) { *this = product(*this, other); }

void Matrix2d::premultiply(const Matrix2d& other) { *this = product(other, *this); }

// Divides the adjugate by the determinant, so the matrix must not be singular: a determinant of 0
// fills the result with infinities or NaN and is not reported. The adjugate is complete before out
// is written, so out may be this matrix.
void Matrix2d::inverse(Matrix2d& out) const
{
    const double* a = m;
    double adj[9] = {
        a[4] * a[8] - a[5] * a[7], a[2] * a[7] - a[1] * a[8], a[1] * a[5] - a[2] * a[4],
        a[5] * a[6] - a[3] * a[8], a[0] * a[8] - a[2] * a[6], a[2] * a[3] - a[0] * a[5],
        a[3] * a[7] - a[4] * a[6], a[1] * a[6] - a[0] * a[7], a[0] * a[4] - a[1] * a[3]};
    double det = a[0] * adj[0] + a[1] * adj[3] + a[2] * adj[6];
    for (int i = 0; i < 9; ++i)
        out.m[i] = adj[i] / det;
}

void Matrix2d::invert()
{
    Matrix2d r;
    inverse(r);
    *this = r;
}

void Matrix2d::transpose(Matrix2d& out) const
{
    Matrix2d r;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            r.m[3 * col + row] = m[3 * row + col];
    // Assigned at the end because the in-place transpose passes this same matrix as out.
    out = r;
}

void Matrix2d::transpose() { transpose(*this); }

void Matrix2d::setTranslation(const Vector2d& translation)
{
    m[2] = translation.x;
    m[5] = translation.y;
}

Vector2d Matrix2d::translation() const { return Vector2d(m[2], m[5]); }

// The axes become the columns, so the matrix takes (0, 0) to the origin and (1, 0) to the origin
// plus xAxis.
void Matrix2d::setAxes(const Point2d& origin, const Vector2d& xAxis, const Vector2d& yAxis)
{
    m[0] = xAxis.x;
    m[3] = xAxis.y;
    m[1] = yAxis.x;
    m[4] = yAxis.y;
    m[2] = origin.x;
    m[5] = origin.y;
    m[6] = 0;
    m[7] = 0;
    m[8] = 1;
}

void Matrix2d::axes(Point2d& origin, Vector2d& xAxis, Vector2d& yAxis) const
{
    xAxis.set(m[0], m[3]);
    yAxis.set(m[1], m[4]);
    origin.set(m[2], m[5]);
}

// The signed factor by which the upper-left 2 by 2 part changes areas; it is negative for a
// reflection.
double Matrix2d::linearDeterminant() const { return m[0] * m[4] - m[3] * m[1]; }

bool Matrix2d::operator==(const Matrix2d& other) const
{
    // m0 .. m5 as three pairs, each compared as a vector within 1e-10.
    for (int i = 0; i < 6; i += 2)
        if (!Vector2d(m[i], m[i + 1]).equals(Vector2d(other.m[i], other.m[i + 1])))
            return false;
    return true;
}

bool Matrix2d::operator!=(const Matrix2d& other) const { return !(*this == other); }

void Matrix2d::setRotation(double angle, const Point2d& center)
{
    double c = std::cos(angle), s = std::sin(angle);
    *this = Matrix2d();
    m[0] = c;
    m[1] = -s;
    m[3] = s;
    m[4] = c;
    // The translation is the centre minus its turned image, which keeps the centre in place. A
    // quarter turn about (1, 0) gives m2 = 1 and m5 = -1, so (2, 0) goes to (1, 1).
    m[2] = center.x - c * center.x + s * center.y;
    m[5] = center.y - s * center.x - c * center.y;
}

void Matrix2d::setScale(double sx, double sy, const Point2d& center)
{
    *this = Matrix2d();
    m[0] = sx;
    m[4] = sy;
    // Same idea as for a rotation: factor 2 about x = 3 gives m2 = -3, so 3 stays at 3 and 4 goes
    // to 5.
    m[2] = center.x - sx * center.x;
    m[5] = center.y - sy * center.y;
}

void Matrix2d::setScale(double factor, const Point2d& center) { setScale(factor, factor, center); }

// The sine of kPi is about 1.2e-16 in doubles, so m1 and m3 come out tiny and not exactly 0.
void Matrix2d::setHalfTurn(const Point2d& center) { setRotation(kPi, center); }

void Matrix2d::setFrameToFrame(const Point2d& origin1, const Vector2d& axis1, const Vector2d& axis2,
                               const Point2d& origin2, const Vector2d& axis3, const Vector2d& axis4)
{
    Matrix2d first, second;
    first.setAxes(origin1, axis1, axis2);
    second.setAxes(origin2, axis3, axis4);
    // The inverse of the first frame turns a point into coordinates along axis1 and axis2, and the
    // second frame lays those out along axis3 and axis4. The first pair of axes must therefore not
    // be parallel or zero.
    first.invert();
    *this = product(second, first);
}

bool Matrix2d::hasDegenerateAxes() const
{
    Vector2d xAxis(m[0], m[3]), yAxis(m[1], m[4]);
    // The lengths are tested separately because normalize leaves a zero axis unscaled, and
    // isParallel would then not see it as parallel to a real one.
    return xAxis.length() < kTolerance || yAxis.length() < kTolerance || xAxis.isParallel(yAxis);
}

// Recognises a uniform scale combined with a rotation or a mirroring. The first column gives the
// scale and must be perpendicular to the second. On false no output is written, and mirrorAxis is
// set only for a reflection.
bool Matrix2d::decomposeSimilarity(double& scale, double& angle, bool& reflection,
                                   Vector2d& mirrorAxis) const
{
    double s = std::sqrt(m[0] * m[0] + m[3] * m[3]);
    double tolerance = s * kDecompositionTolerance;
    if (s < kDecompositionTolerance || std::fabs(m[0] * m[1] + m[3] * m[4]) > tolerance)
        return false;
    // A rotation has the columns (c, s) and (-s, c); the reflection tested further down has (c, s)
    // and (s, -c).
    if (std::fabs(m[0] - m[4]) < tolerance && std::fabs(m[3] + m[1]) < tolerance) {
        scale = s;
        angle = std::atan2(m[3], m[0]);
        reflection = false;
        return true;
    }
    if (std::fabs(m[4] + m[0]) < tolerance && std::fabs(m[3] - m[1]) < tolerance) {
        scale = s;
        angle = 0.0;
        reflection = true;
        // The mirror axis halves the angle between the x axis and its image. Both formulas give
        // that line; the choice avoids cancellation: for m0 = -1 and m3 = 0 the first would give
        // (0, 0), the second gives (0, 2), normalised to (0, 1).
        if (m[0] >= 0)
            mirrorAxis.set(m[0] + s, m[3]);
        else
            mirrorAxis.set(m[3], s - m[0]);
        mirrorAxis.normalize();
        return true;
    }
    return false;
}

Matrix2d rotationAbout(double angle, const Point2d& center)
{
    Matrix2d r;
    r.setRotation(angle, center);
    return r;
}

Matrix2d halfTurnAbout(const Point2d& center)
{
    Matrix2d r;
    r.setHalfTurn(center);
    return r;
}

Matrix2d frameToFrame(const Point2d& origin1, const Vector2d& axis1, const Vector2d& axis2,
                      const Point2d& origin2, const Vector2d& axis3, const Vector2d& axis4)
{
    Matrix2d r;
    r.setFrameToFrame(origin1, axis1, axis2, origin2, axis3, axis4);
    return r;
}

Matrix2d uniformScaleAbout(double factor, const Point2d& center)
{
    Matrix2d r;
    r.setScale(factor, center);
    return r;
}

} // namespace Imbra
