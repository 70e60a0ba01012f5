#ifndef IMBRA_CORE_GEOMETRY_H
#define IMBRA_CORE_GEOMETRY_H

// Geometry values: integer sizes, offsets and inclusive boxes for pixel
// areas; double points, vectors and 3 x 3 homogeneous matrices for world
// coordinates and transforms. Doubles compare within 1e-10.

namespace Imbra {

class Vector2d;
class Matrix2d;

// floor(v + 0.5), saturated to the int range.
int roundToInt(double v);

struct Size {
    int width;
    int height;
    Size() : width(0), height(0) {}
    Size(int w, int h) : width(w), height(h) {}
};

struct Offset {
    int x;
    int y;
    Offset() : x(0), y(0) {}
    Offset(int px, int py) : x(px), y(py) {}
};

// The last pixel of an area: (x + width - 1, y + height - 1).
Offset lastCorner(const Offset& origin, const Size& size);

struct Point2d {
    double x;
    double y;
    Point2d() : x(0), y(0) {}
    Point2d(int px, int py) : x(px), y(py) {}
    Point2d(double px, double py) : x(px), y(py) {}

    void set(int px, int py) { x = px; y = py; }
    void set(double px, double py) { x = px; y = py; }
    // Applies the matrix, with the perspective divide unless the last row is
    // exactly (0, 0, 1).
    void transform(const Matrix2d& matrix);
    double distance(const Point2d& other) const;
    // Distance from the origin.
    double length() const;
    Vector2d operator-(const Point2d& other) const;
    Point2d operator+(const Vector2d& v) const;
    Point2d& operator+=(const Vector2d& v);
    bool operator==(const Point2d& other) const;
    bool operator!=(const Point2d& other) const;
};

struct Point3d {
    double x;
    double y;
    double z;
    Point3d() : x(0), y(0), z(0) {}
    Point3d(double px, double py, double pz) : x(px), y(py), z(pz) {}
    Point3d(int px, int py, int pz) : x(px), y(py), z(pz) {}
    bool operator==(const Point3d& other) const;
    bool operator!=(const Point3d& other) const;
};

// Inclusive integer box; the empty box has its minimum above its maximum.
struct BoundingBox {
    int minX;
    int minY;
    int maxX;
    int maxY;

    BoundingBox();  // the empty box
    BoundingBox(int x0, int y0, int x1, int y1) : minX(x0), minY(y0), maxX(x1), maxY(y1) {}

    void set(int x0, int y0, int x1, int y1);
    // origin .. origin + size - 1
    void set(const Offset& origin, const Size& size);
    void setEmpty();
    bool contains(int x, int y) const;
    // The other box lies wholly inside this one.
    bool contains(const BoundingBox& other) const;
    Size size() const;
    // The smallest box holding all points (count at least 1).
    void setToPoints(int count, const Offset* points);
    void expandToInclude(int x, int y);
    // Adds points 1 .. count - 1.
    void expandToInclude(int count, const Offset* points);
    void clampPoint(const Offset& in, Offset& out) const;
    bool intersects(const BoundingBox& other) const;
    // False, and out untouched, when the boxes share no pixel.
    bool intersection(const BoundingBox& other, BoundingBox& out) const;
    void unionWith(const BoundingBox& other, BoundingBox& out) const;
    // Clips the closed polygon to this box. When more than two points remain,
    // out becomes their bounds (minimum truncated toward zero, maximum
    // rounded) and the answer is true.
    bool clipPolygon(int count, const Point2d* vertices, BoundingBox& out) const;
};

class Vector2d {
public:
    double x;
    double y;

    Vector2d() : x(0), y(0) {}
    Vector2d(double vx, double vy) : x(vx), y(vy) {}
    Vector2d(const Vector2d& other) = default;
    Vector2d& operator=(const Vector2d& other) = default;
    virtual ~Vector2d() = default;

    virtual void set(double vx, double vy);
    virtual void assign(const Vector2d& other);
    // Linear part only, with the perspective divide unless the last row is
    // exactly (0, 0, 1).
    virtual void transform(const Matrix2d& matrix);
    // Counter-clockwise by the angle in radians; tiny results become 0.
    virtual void rotate(double angle);
    virtual double length() const;
    // Direction in [0, 2 pi).
    virtual double angle() const;
    // Unsigned angle between the two vectors, in [0, pi].
    virtual double angleBetween(const Vector2d& other) const;
    // The other vector's direction measured from this one, in [0, 2 pi).
    virtual double relativeAngle(const Vector2d& other) const;
    // Unit length when the vector is not tiny; exact axes stay exact.
    virtual void normalize();
    virtual void normalized(Vector2d& out) const;
    virtual void negate();
    // (-y, x)
    virtual void perpendicular(Vector2d& out) const;
    virtual double dot(const Vector2d& other) const;
    virtual bool isCodirectional(const Vector2d& other) const;
    virtual bool isParallel(const Vector2d& other) const;
    // Components within 1e-10 (inclusive).
    virtual bool equals(const Vector2d& other) const;
    // Same length along the axis of the larger component (x on a tie).
    virtual void snapToAxis(Vector2d& out) const;
    virtual Point2d operator-(const Point2d& point) const;
    virtual Vector2d operator-(const Vector2d& other) const;
    virtual Vector2d operator-() const;
    virtual Vector2d& operator-=(const Vector2d& other);
    virtual Vector2d operator+(const Vector2d& other) const;
    virtual Point2d operator+(const Point2d& point) const;
    virtual Vector2d& operator+=(const Vector2d& other);
    virtual Vector2d operator*(double factor) const;
    virtual Vector2d& operator*=(double factor);
    virtual Vector2d operator/(double divisor) const;
    virtual Vector2d& operator/=(double divisor);
    // Components within 1e-10 (exclusive).
    virtual bool operator==(const Vector2d& other) const;
    virtual bool operator!=(const Vector2d& other) const;
};

// A vector in a frame whose y axis points down: the angle-based operations
// work on (x, -y).
class VectorUL : public Vector2d {
public:
    VectorUL() = default;
    VectorUL(double vx, double vy) : Vector2d(vx, vy) {}
    void rotate(double angle) override;
    double angle() const override;
    double relativeAngle(const Vector2d& other) const override;
    void perpendicular(Vector2d& out) const override;
};

// Row by row: x' = m[0] x + m[1] y + m[2], y' = m[3] x + m[4] y + m[5],
// perspective row m[6], m[7], m[8].
class Matrix2d {
public:
    double m[9];

    Matrix2d();  // identity
    explicit Matrix2d(const Vector2d& translation);
    Matrix2d(const Matrix2d& other) = default;
    Matrix2d& operator=(const Matrix2d& other) = default;

    static Matrix2d product(const Matrix2d& a, const Matrix2d& b);
    // this = this x other
    void multiply(const Matrix2d& other);
    // this = other x this
    void premultiply(const Matrix2d& other);
    // Adjugate over the determinant; a singular matrix gives non-finite values.
    void inverse(Matrix2d& out) const;
    void invert();
    void transpose(Matrix2d& out) const;
    void transpose();
    void setTranslation(const Vector2d& translation);
    Vector2d translation() const;
    void setAxes(const Point2d& origin, const Vector2d& xAxis, const Vector2d& yAxis);
    void axes(Point2d& origin, Vector2d& xAxis, Vector2d& yAxis) const;
    double linearDeterminant() const;
    // The linear and translation parts within 1e-10; the perspective row is
    // not compared.
    bool operator==(const Matrix2d& other) const;
    bool operator!=(const Matrix2d& other) const;
    void setRotation(double angle, const Point2d& center);
    void setScale(double sx, double sy, const Point2d& center);
    void setScale(double factor, const Point2d& center);
    void setHalfTurn(const Point2d& center);
    // Maps frame 1 (origin1, axis1, axis2) onto frame 2 (origin2, axis3, axis4).
    void setFrameToFrame(const Point2d& origin1, const Vector2d& axis1, const Vector2d& axis2,
                         const Point2d& origin2, const Vector2d& axis3, const Vector2d& axis4);
    // Either axis is tiny or the two are parallel.
    bool hasDegenerateAxes() const;
    // Splits the linear part into a uniform scale and a rotation, or a
    // reflection about a mirror axis; false when it is neither.
    bool decomposeSimilarity(double& scale, double& angle, bool& reflection,
                             Vector2d& mirrorAxis) const;
};

Matrix2d rotationAbout(double angle, const Point2d& center);
Matrix2d halfTurnAbout(const Point2d& center);
Matrix2d frameToFrame(const Point2d& origin1, const Vector2d& axis1, const Vector2d& axis2,
                      const Point2d& origin2, const Vector2d& axis3, const Vector2d& axis4);
Matrix2d uniformScaleAbout(double factor, const Point2d& center);

} // namespace Imbra

#endif
