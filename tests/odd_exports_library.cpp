// A library whose exports carry the names a host and the routine loader look for, but are not
// what those names must be: a factory that is data, a factory that answers no model, data read
// as a function, an exported array smaller than what is read from it, a routine entry that is data.
#define QV_EXPORT __attribute__((visibility("default")))

extern "C" {
QV_EXPORT int INLETMIXERFactory = 0;
QV_EXPORT void* PROPS_TARVO3Factory() { return nullptr; }
QV_EXPORT int _Compatibility = 6;
QV_EXPORT int _JacData[1] = {12};
QV_EXPORT void _CompatibilityINLETMIXER() {}
QV_EXPORT int KX77QB_data = 0;
}
