// A function of a folder that the lower one does not reach.
namespace planted {

int Upper(int x) { return x + 1; }

}  // namespace planted
