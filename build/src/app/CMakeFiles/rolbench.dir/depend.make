# Empty dependencies file for rolbench.
# This may be replaced when dependencies are built.
