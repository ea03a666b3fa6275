// The icon's pictures compiled into the program (the resource itself is made by CMake).
namespace kromo_icon {
void keep() {}
}  // namespace kromo_icon
