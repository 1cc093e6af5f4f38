# Empty compiler generated dependencies file for log_test.
# This may be replaced when dependencies are built.
