/*
 * Checks integer boxes, floating-point points and vectors, and 3 by 3 matrices against numbers
 * worked out by hand. Boxes store their last coordinate inclusively, so a width is maximum minus
 * minimum plus one. Points, vectors and matrices compare with a small tolerance under ==, whereas
 * EXPECT_EQ on a single coordinate demands the exact value. Several tests reuse one output
 * variable across calls, so a check that it was left alone depends on what the calls before it
 * wrote.
 */
#include "imbra/core/Geometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

using namespace Imbra;

constexpr double kPi = 3.14159265358979323846;

TEST(GeometryTest, RoundToIntRoundsHalfUpAndSaturates)
{
    // Halves go towards positive infinity, so 2.5 gives 3 but -2.5 gives -2. Values beyond the int
    // range stop at its ends, while 2147483646.4, just inside, must still round normally.
    struct Case {
        double in;
        int out;
    } cases[] = {{2.5, 3}, {-2.5, -2}, {2.4999, 2}, {-0.5, 0}, {3e9, INT_MAX}, {-3e9, INT_MIN},
                 {2147483646.4, 2147483646}, {-2147483648.0, INT_MIN}};
    for (const Case& c : cases)
        EXPECT_EQ(roundToInt(c.in), c.out) << c.in;
}

TEST(GeometryTest, BoundingBoxSetContainsAndSize)
{
    BoundingBox box;
    // The far corner is inclusive: 10 + 5 - 1 = 14 and 20 + 5 - 1 = 24. size() turns this round,
    // 14 - 10 + 1 = 5.
    box.set(Offset(10, 20), Size(5, 5));
    EXPECT_EQ(box.minX, 10);
    EXPECT_EQ(box.minY, 20);
    EXPECT_EQ(box.maxX, 14);
    EXPECT_EQ(box.maxY, 24);
    EXPECT_EQ(box.size().width, 5);
    EXPECT_TRUE(box.contains(14, 24));
    EXPECT_FALSE(box.contains(15, 24));
    EXPECT_TRUE(box.contains(BoundingBox(10, 20, 14, 24)));
    EXPECT_FALSE(box.contains(BoundingBox(9, 20, 14, 24)));

    Offset last = lastCorner(Offset(1, 2), Size(3, 4));
    EXPECT_EQ(last.x, 3);
    EXPECT_EQ(last.y, 5);

    Offset clamped;
    // The two axes are clamped independently: x = 0 rises to the minimum 10, y = 100 falls to the
    // maximum 24.
    box.clampPoint(Offset(0, 100), clamped);
    EXPECT_EQ(clamped.x, 10);
    EXPECT_EQ(clamped.y, 24);

    BoundingBox empty;
    EXPECT_EQ(empty.size().width, 0);  // no overflow on the empty box
    EXPECT_EQ(empty.size().height, 0);
}

TEST(GeometryTest, EmptyBoxIntersectionAndUnion)
{
    BoundingBox empty;
    BoundingBox box(0, 0, 9, 9);
    // Starts with distinct values, so that a failed intersection can be seen to leave its output
    // alone.
    BoundingBox out(1, 2, 3, 4);
    EXPECT_FALSE(empty.intersects(box));
    EXPECT_FALSE(box.intersection(empty, out));
    EXPECT_EQ(out.minX, 1);  // untouched
    // An empty box adds nothing to a union, whichever side it stands on; both results are the
    // plain 0 to 9 box.
    empty.unionWith(box, out);
    EXPECT_EQ(out.minX, 0);
    EXPECT_EQ(out.maxY, 9);
    box.unionWith(empty, out);
    EXPECT_EQ(out.maxX, 9);

    BoundingBox other(5, -3, 20, 4);
    // The overlap of 0..9 with 5..20 is 5..9 in x, and of 0..9 with -3..4 is 0..4 in y.
    ASSERT_TRUE(box.intersection(other, out));
    EXPECT_EQ(out.minX, 5);
    EXPECT_EQ(out.minY, 0);
    EXPECT_EQ(out.maxX, 9);
    EXPECT_EQ(out.maxY, 4);
    box.unionWith(other, out);
    EXPECT_EQ(out.minY, -3);
    EXPECT_EQ(out.maxX, 20);
    EXPECT_FALSE(box.intersects(BoundingBox(10, 0, 12, 9)));  // touching is not sharing

    // The extremes come from different points: the second gives the smallest x and the largest y,
    // the first gives the other two.
    Offset points[] = {{4, 1}, {-2, 7}, {3, 3}};
    BoundingBox fit;
    fit.setToPoints(3, points);
    EXPECT_EQ(fit.minX, -2);
    EXPECT_EQ(fit.minY, 1);
    EXPECT_EQ(fit.maxX, 4);
    EXPECT_EQ(fit.maxY, 7);
    BoundingBox grown;
    grown.expandToInclude(5, 6);  // the empty box takes a single point whole
    EXPECT_EQ(grown.minX, 5);
    EXPECT_EQ(grown.maxX, 5);
}

TEST(GeometryTest, ClipPolygonToBox)
{
    BoundingBox box(0, 0, 100, 100);
    BoundingBox out;

    // A triangle poking out on the right: bounds of the kept part.
    Point2d triangle[] = {{50.0, 10.0}, {150.0, 50.0}, {50.0, 90.5}};
    // The tip at x = 150 is cut off at x = 100. The left corners remain, so the largest y is still
    // 90.5, which rounds to 91.
    ASSERT_TRUE(box.clipPolygon(3, triangle, out));
    EXPECT_EQ(out.minX, 50);
    EXPECT_EQ(out.minY, 10);
    EXPECT_EQ(out.maxX, 100);
    EXPECT_EQ(out.maxY, 91);  // maximum rounded

    // Minimum truncated toward zero.
    Point2d inside[] = {{10.7, 20.9}, {30.2, 20.9}, {30.2, 40.4}};
    // Minimum and maximum are converted differently: 10.7 and 20.9 lose their fractions and become
    // 10 and 20, while 30.2 and 40.4 are rounded to 30 and 40.
    ASSERT_TRUE(box.clipPolygon(3, inside, out));
    EXPECT_EQ(out.minX, 10);
    EXPECT_EQ(out.minY, 20);
    EXPECT_EQ(out.maxX, 30);
    EXPECT_EQ(out.maxY, 40);

    // Wholly outside.
    Point2d away[] = {{200.0, 200.0}, {300.0, 200.0}, {300.0, 300.0}};
    EXPECT_FALSE(box.clipPolygon(3, away, out));

    // A rotated square that encloses the whole box keeps the whole box.
    Point2d diamond[] = {{50.0, -200.0}, {300.0, 50.0}, {50.0, 300.0}, {-200.0, 50.0}};
    // The diamond has no corner inside the box and no edge through it, so the answer has to come
    // from the box's own corners lying inside the polygon.
    ASSERT_TRUE(box.clipPolygon(4, diamond, out));
    EXPECT_EQ(out.minX, 0);
    EXPECT_EQ(out.minY, 0);
    EXPECT_EQ(out.maxX, 100);
    EXPECT_EQ(out.maxY, 100);

    // Partly covering: only the corner (0, 0) of the box lies inside.
    Point2d corner[] = {{-50.0, -50.0}, {80.0, -50.0}, {-50.0, 80.0}};
    // The slanted edge runs along x + y = 30 and meets the box's sides at (30, 0) and (0, 30),
    // which gives the two maxima.
    ASSERT_TRUE(box.clipPolygon(3, corner, out));
    EXPECT_EQ(out.minX, 0);
    EXPECT_EQ(out.minY, 0);
    EXPECT_EQ(out.maxX, 30);
    EXPECT_EQ(out.maxY, 30);
}

TEST(GeometryTest, PointsCompareWithinToleranceAndTransform)
{
    // The differences 5e-11 and 2e-10 lie on either side of the 1e-10 tolerance.
    EXPECT_TRUE(Point2d(1.0, 2.0) == Point2d(1.0 + 5e-11, 2.0));
    EXPECT_TRUE(Point2d(1.0, 2.0) != Point2d(1.0 + 2e-10, 2.0));
    EXPECT_TRUE(Point3d(1, 2, 3) == Point3d(1.0, 2.0, 3.0 + 1e-11));
    EXPECT_TRUE(Point3d(1, 2, 3) != Point3d(1.0, 2.0, 3.1));
    EXPECT_DOUBLE_EQ(Point2d(0.0, 0.0).distance(Point2d(3.0, 4.0)), 5.0);
    EXPECT_DOUBLE_EQ(Point2d(3.0, 4.0).length(), 5.0);

    Matrix2d perspective;
    perspective.m[2] = 4;   // translate x by 4
    perspective.m[8] = 2;   // then divide by 2
    // The point becomes x = (2 + 4) / 2 = 3 and y = 6 / 2 = 3.
    Point2d p(2.0, 6.0);
    p.transform(perspective);
    EXPECT_DOUBLE_EQ(p.x, 3.0);
    EXPECT_DOUBLE_EQ(p.y, 3.0);
    // The vector skips the shift by 4 but is still divided: x = 2 / 2 = 1 and y = 6 / 2 = 3.
    Vector2d v(2.0, 6.0);
    v.transform(perspective);  // no translation for vectors
    EXPECT_DOUBLE_EQ(v.x, 1.0);
    EXPECT_DOUBLE_EQ(v.y, 3.0);

    Vector2d d = Point2d(5.0, 5.0) - Point2d(2.0, 1.0);
    EXPECT_TRUE(d == Vector2d(3.0, 4.0));
    Point2d moved = Point2d(1.0, 1.0) + d;
    EXPECT_TRUE(moved == Point2d(4.0, 5.0));
}

TEST(GeometryTest, VectorAnglesInBothFrames)
{
    // In the UL frame y grows downwards, so a nonzero angle becomes 2 pi minus itself: pi / 4
    // turns into 7 pi / 4. The zero vector has no direction and answers the same angles as (0, 1).
    struct Case {
        double x, y, angle, angleUL;
    } cases[] = {
        {1, 0, 0, 0},
        {0, 1, kPi / 2, 3 * kPi / 2},
        {0, -1, 3 * kPi / 2, kPi / 2},
        {-1, 0, kPi, kPi},
        {1, 1, kPi / 4, 7 * kPi / 4},
        {1, -1, 7 * kPi / 4, kPi / 4},
        {0, 0, kPi / 2, 3 * kPi / 2},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Vector2d(c.x, c.y).angle(), c.angle, 1e-12) << c.x << "," << c.y;
        EXPECT_NEAR(VectorUL(c.x, c.y).angle(), c.angleUL, 1e-12) << c.x << "," << c.y;
    }

    Vector2d east(1, 0);
    Vector2d north(0, 1);
    // relativeAngle is directed and stays positive: a quarter turn from east to north, three
    // quarters back again. angleBetween, further down, gives the plain angle, pi for opposite
    // directions.
    EXPECT_NEAR(east.relativeAngle(north), kPi / 2, 1e-12);
    EXPECT_NEAR(north.relativeAngle(east), 3 * kPi / 2, 1e-12);
    EXPECT_NEAR(VectorUL(1, 0).relativeAngle(Vector2d(0, -1)), kPi / 2, 1e-12);
    EXPECT_NEAR(east.angleBetween(Vector2d(-3, 0)), kPi, 1e-12);
    EXPECT_DOUBLE_EQ(east.angleBetween(Vector2d(5, 0)), 0.0);

    Vector2d r(1, 0);
    r.rotate(kPi / 2);
    // The cosine of kPi / 2 is not exactly zero in double arithmetic, so this exact comparison
    // passes only because the leftover is cleaned away.
    EXPECT_EQ(r.x, 0.0);  // tiny results are cleaned to 0
    EXPECT_DOUBLE_EQ(r.y, 1.0);
    VectorUL u(1, 0);
    u.rotate(kPi / 2);  // counter-clockwise on screen: up is negative y
    EXPECT_EQ(u.x, 0.0);
    EXPECT_DOUBLE_EQ(u.y, -1.0);

    Vector2d perp;
    // The components swap and the new x changes sign: (2, 3) gives (-3, 2).
    VectorUL(2, 3).perpendicular(perp);
    EXPECT_TRUE(perp == Vector2d(-3, 2));
}

TEST(GeometryTest, VectorNormalisingSnappingAndTests)
{
    // The x component is far below the tolerance, so it becomes exactly 0 and y exactly 1, not
    // merely close to them.
    Vector2d v(1e-12, 5);
    v.normalize();
    EXPECT_EQ(v.x, 0.0);
    EXPECT_EQ(v.y, 1.0);
    Vector2d tiny(1e-11, 0);
    tiny.normalize();
    EXPECT_EQ(tiny.x, 1e-11);  // too short to normalise
    Vector2d n;
    Vector2d(-3, 4).normalized(n);
    EXPECT_DOUBLE_EQ(n.x, -0.6);
    EXPECT_DOUBLE_EQ(n.y, 0.8);

    Vector2d snapped;
    // Snapping keeps the length and picks the axis of the larger component: (3, 4) has length 5
    // and becomes (0, 5). On a tie, as with (-4, 4), x wins and keeps its sign.
    Vector2d(3, 4).snapToAxis(snapped);
    EXPECT_TRUE(snapped == Vector2d(0, 5));
    Vector2d(-4, 4).snapToAxis(snapped);
    EXPECT_TRUE(snapped.equals(Vector2d(-std::sqrt(32.0), 0)));

    EXPECT_TRUE(Vector2d(1, 1).isCodirectional(Vector2d(3, 3)));
    EXPECT_FALSE(Vector2d(1, 1).isCodirectional(Vector2d(-3, -3)));
    // Opposite directions count as parallel but not as codirectional.
    EXPECT_TRUE(Vector2d(1, 1).isParallel(Vector2d(-3, -3)));
    EXPECT_FALSE(Vector2d(1, 1).isParallel(Vector2d(1, -1)));

    // Inclusive versus exclusive tolerance.
    Vector2d a(0, 0), b(1e-10, 0);
    // At a difference of exactly 1e-10, equals accepts and == refuses, so the two are not
    // interchangeable at the limit.
    EXPECT_TRUE(a.equals(b));
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(Vector2d(1, 2) != Vector2d(1, 2 + 1e-9));
    EXPECT_FALSE(Vector2d(1, 2) != Vector2d(1, 2 + 1e-11));

    // Step by step: (1, 2), (2, 3), (4, 6), (4, 4), (2, 2).
    Vector2d w(1, 2);
    w += Vector2d(1, 1);
    w *= 2;
    w -= Vector2d(0, 2);
    w /= 2;
    EXPECT_TRUE(w == Vector2d(2, 2));
    EXPECT_TRUE((Vector2d(1, 2) * 3 / 3 - Vector2d(1, 2)) == Vector2d());
    EXPECT_TRUE(-Vector2d(1, -2) == Vector2d(-1, 2));
    EXPECT_DOUBLE_EQ(Vector2d(1, 2).dot(Vector2d(3, 4)), 11.0);
    EXPECT_TRUE((Vector2d(5, 5) - Point2d(1, 2)) == Point2d(4, 3));
    EXPECT_TRUE((Vector2d(5, 5) + Point2d(1, 2)) == Point2d(6, 7));
}

TEST(GeometryTest, MatrixProductsInverseAndEquality)
{
    // The linear part has the rows (2, 1) and (0, 1), hence the determinant 2 * 1 - 1 * 0 = 2
    // expected below.
    Matrix2d a;
    a.m[0] = 2; a.m[1] = 1; a.m[2] = 3;
    a.m[3] = 0; a.m[4] = 1; a.m[5] = -1;
    Matrix2d inv;
    a.inverse(inv);
    Matrix2d identity = Matrix2d::product(a, inv);
    EXPECT_TRUE(identity == Matrix2d());
    Matrix2d sameAsA = a;
    // The product must not read elements it has already overwritten, which is what could happen
    // when operand and target are the same matrix.
    sameAsA.multiply(sameAsA);  // operand is the target
    EXPECT_TRUE(sameAsA == Matrix2d::product(a, a));
    Matrix2d pre = a;
    pre.premultiply(inv);
    EXPECT_TRUE(pre == Matrix2d());

    Matrix2d t;
    a.transpose(t);
    // Elements trade places across the diagonal: t.m[3] is a.m[1] and t.m[6] is a.m[2].
    EXPECT_EQ(t.m[3], 1.0);
    EXPECT_EQ(t.m[6], 3.0);
    t.transpose();
    EXPECT_TRUE(t == a);

    // Because == passes over the last row, the comparisons with Matrix2d() above say nothing about
    // m[8].
    Matrix2d onlyM8 = a;
    onlyM8.m[8] = 7;
    EXPECT_TRUE(onlyM8 == a);  // the perspective row is not compared
    Matrix2d offset = a;
    offset.m[5] += 1e-9;
    EXPECT_TRUE(offset != a);
    EXPECT_DOUBLE_EQ(a.linearDeterminant(), 2.0);

    Matrix2d shift(Vector2d(3, -2));
    EXPECT_TRUE(shift.translation() == Vector2d(3, -2));
}

TEST(GeometryTest, MatrixRotationScaleAndFrames)
{
    // The expected points follow from offsets to the center. (1, 0) turned by 90 degrees is (0,
    // 1); (2, 2) becomes (-2, -2) after a half turn, (6, 6) at scale 3, and (4, 1) at scales 2 and
    // 0.5.
    Point2d center(10, 20);
    Point2d p(11, 20);
    p.transform(rotationAbout(kPi / 2, center));
    EXPECT_TRUE(p == Point2d(10, 21));
    Point2d q(12, 22);
    q.transform(halfTurnAbout(center));
    EXPECT_TRUE(q == Point2d(8, 18));
    Point2d s(12, 22);
    s.transform(uniformScaleAbout(3, center));
    EXPECT_TRUE(s == Point2d(16, 26));
    Matrix2d nonUniform;
    nonUniform.setScale(2, 0.5, center);
    Point2d ns(12, 22);
    ns.transform(nonUniform);
    EXPECT_TRUE(ns == Point2d(14, 21));

    // Frame 1: origin (1, 1), unit axes; frame 2: origin (10, 0), axes doubled.
    Matrix2d f = frameToFrame(Point2d(1, 1), Vector2d(1, 0), Vector2d(0, 1), Point2d(10, 0),
                              Vector2d(2, 0), Vector2d(0, 2));
    Point2d inFrame(2, 3);  // (1, 2) in frame 1
    // The coordinates (1, 2) are kept and laid out along the second frame's axes: 10 + 1 * 2 = 12
    // and 0 + 2 * 2 = 4.
    inFrame.transform(f);
    EXPECT_TRUE(inFrame == Point2d(12, 4));

    Matrix2d axes;
    axes.setAxes(Point2d(5, 6), Vector2d(1, 2), Vector2d(3, 4));
    Point2d origin;
    Vector2d x, y;
    axes.axes(origin, x, y);
    EXPECT_TRUE(origin == Point2d(5, 6));
    EXPECT_TRUE(x == Vector2d(1, 2));
    EXPECT_TRUE(y == Vector2d(3, 4));
    EXPECT_FALSE(axes.hasDegenerateAxes());
    // The second axis is -2 times the first, so the two span no area. The next case has
    // independent directions, but one axis is shorter than the tolerance.
    axes.setAxes(Point2d(), Vector2d(1, 2), Vector2d(-2, -4));
    EXPECT_TRUE(axes.hasDegenerateAxes());
    axes.setAxes(Point2d(), Vector2d(1, 2), Vector2d(0, 1e-11));
    EXPECT_TRUE(axes.hasDegenerateAxes());
}

TEST(GeometryTest, SimilarityDecomposition)
{
    // reflection starts as true, so the first decomposition has to clear it for the check to pass.
    double scale = 0, angle = 0;
    bool reflection = true;
    Vector2d mirror;

    Matrix2d rotation = rotationAbout(0.5, Point2d(3, 4));
    // Only the four linear elements are doubled; the translation in m[2] and m[5] plays no part in
    // scale or angle.
    rotation.m[0] *= 2; rotation.m[1] *= 2; rotation.m[3] *= 2; rotation.m[4] *= 2;
    ASSERT_TRUE(rotation.decomposeSimilarity(scale, angle, reflection, mirror));
    EXPECT_NEAR(scale, 2.0, 1e-12);
    EXPECT_NEAR(angle, 0.5, 1e-12);
    EXPECT_FALSE(reflection);

    // Mirror about the x axis (y negated), scale 3.
    Matrix2d flipY;
    flipY.m[0] = 3; flipY.m[4] = -3;
    // For a reflection the mirror output is the direction of the line that stays fixed, here the x
    // axis.
    ASSERT_TRUE(flipY.decomposeSimilarity(scale, angle, reflection, mirror));
    EXPECT_NEAR(scale, 3.0, 1e-12);
    EXPECT_EQ(angle, 0.0);
    EXPECT_TRUE(reflection);
    EXPECT_TRUE(mirror == Vector2d(1, 0));

    // Mirror about the y axis (x negated).
    Matrix2d flipX;
    flipX.m[0] = -1; flipX.m[4] = 1;
    ASSERT_TRUE(flipX.decomposeSimilarity(scale, angle, reflection, mirror));
    EXPECT_TRUE(reflection);
    EXPECT_TRUE(mirror == Vector2d(0, 1));

    // A similarity needs perpendicular axes of equal length. The shear breaks the right angle, the
    // stretch has lengths 2 and 1, and the last matrix shrinks its x axis to 1e-8.
    Matrix2d shear;
    shear.m[1] = 0.5;
    EXPECT_FALSE(shear.decomposeSimilarity(scale, angle, reflection, mirror));
    Matrix2d stretch;
    stretch.m[0] = 2;
    EXPECT_FALSE(stretch.decomposeSimilarity(scale, angle, reflection, mirror));
    Matrix2d collapsed;
    collapsed.m[0] = 0; collapsed.m[3] = 1e-8;
    EXPECT_FALSE(collapsed.decomposeSimilarity(scale, angle, reflection, mirror));
}

} // namespace
