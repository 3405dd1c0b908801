# The layer check: every project include points down the layers and no two
# folders include each other in a circle (tools/layers/check_layers.py). Its
# own test runs it on a small tree with one fault of each kind, then on ours.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME layers COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/layers/check_layers_test.py)
set_tests_properties(layers PROPERTIES LABELS "unit;layers")
