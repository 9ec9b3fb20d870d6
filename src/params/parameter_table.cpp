// The parameter table: one ordered list of rows, each defining one item, walked
// in every pass mode. Rows are added page by page; the pass walks those there are.
#include "params/parameter_registry.h"

void ParameterRegistry::table_pass(Engine&, TablePassMode) {}
