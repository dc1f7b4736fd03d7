/*
 * Classifies object types: image, rect, ellipse and text carry a rotation, while line, arrow,
 * rect, ellipse and polygon count as shapes.
 */
#include "veltra/board/object.hpp"

namespace veltra::board {

bool has_rotation(ObjectType type) {
    return type == ObjectType::image || type == ObjectType::rect || type == ObjectType::ellipse ||
           type == ObjectType::text;
}

bool is_shape_type(ObjectType type) {
    return type == ObjectType::line || type == ObjectType::arrow || type == ObjectType::rect ||
           type == ObjectType::ellipse || type == ObjectType::polygon;
}

}  // namespace veltra::board
