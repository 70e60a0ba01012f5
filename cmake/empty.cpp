// The shared libraries are made of whole static libraries; this unit only gives the target a source.
