# The compiled core is loaded through useDynLib() in NAMESPACE; its routines
# are registered and reached as C_<name>.
.onUnload <- function(libpath) {
  library.dynam.unload("zelmor", libpath)
}
