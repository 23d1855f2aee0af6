// The interface of every model that takes part in simulation runs, and the program-wide
// registry of such models that the simulation thread walks.
//
// The registry holds at most kMaxDynamicModels entries in places 0 .. dynamic_model_count - 1;
// the simulation thread calls them in place order. It does not own the models. It is changed
// on the user-interface thread only while no simulation runs, and read by the simulation
// thread during a run; there is no lock.
#pragma once

inline constexpr int kMaxDynamicModels = 16;

class CDynamicModel {
 public:
  // Not registered yet.
  CDynamicModel() = default;
  CDynamicModel(const CDynamicModel&) = default;  // a copy is not registered
  CDynamicModel& operator=(const CDynamicModel&) { return *this; }

  // Called once before the first run (length in the model's minor time units); 0 stops the
  // simulation before it starts. The base returns 1.
  virtual int BeginSimulation(int runs, double length);
  // Called at the start of each run (counted from 1); 0 requests that the simulation stop.
  virtual int BeginRun(int run);
  // Called at the end of each run, and with -1 when the whole simulation ends.
  virtual int EndRun(int run);
  // A layer the model listens to has changed. The base does nothing.
  virtual void Update();

  // Leaves the registry, so a destroyed model is never called.
  virtual ~CDynamicModel();

  // Registers the model in the last place (moving it there when it was registered already)
  // and makes it current: 1, or -1 after "Too many dynamic models" when 16 others are there.
  static int AddDynamicModel(CDynamicModel* model);
  // Removes the model, moving the last entry into its place; 1 (also when it was not there).
  static int RemoveDynamicModel(CDynamicModel* model);

  void Register() { AddDynamicModel(this); }
  void Unregister() { RemoveDynamicModel(this); }
};

extern CDynamicModel* dynamic_models[kMaxDynamicModels];
extern int dynamic_model_count;
// The model most recently added; after its removal the one in place 0 (null when none).
extern CDynamicModel* current_dynamic_model;
