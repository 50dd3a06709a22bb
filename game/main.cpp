// main.cpp -- the program: start-up, the frame loop, shut-down.
int main() { return 0; }
