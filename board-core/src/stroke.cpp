/*
 * Splits a flat x,y list into pieces of at most max_points points, never fewer than 2, where each
 * piece repeats the last point of the one before so the pieces join. For example, 5 points with a
 * max of 3 give points 0–2 and 2–4.
 */
#include "veltra/board/stroke.hpp"

#include <algorithm>

namespace veltra::board {

std::vector<std::vector<double>> cut_stroke(std::span<const double> points,
                                            std::size_t max_points) {
    const std::size_t count = points.size() / 2;
    const std::size_t step = std::max<std::size_t>(max_points, 2);
    std::vector<std::vector<double>> pieces;
    if (count == 0) return pieces;
    std::size_t start = 0;
    do {
        const std::size_t end = std::min(count, start + step);
        pieces.emplace_back(points.begin() + static_cast<std::ptrdiff_t>(2 * start),
                            points.begin() + static_cast<std::ptrdiff_t>(2 * end));
        start = end - 1;
    } while (start + 1 < count);
    return pieces;
}

}  // namespace veltra::board
