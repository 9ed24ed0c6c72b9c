// The demo publisher's launcher page. It talks to the launcher through the "app" object: it reports the
// login state, answers play() with a fresh play token from the login service, shows the launcher's events
// and asks the launcher to open news links in the player's web browser.
(function() {
  'use strict';

  var TEXTS = {
    EN: {
      newsTitle: 'News', statusTitle: 'Launcher', loginTitle: 'Sign in', user: 'Account', password: 'Password',
      signIn: 'Sign in', signOut: 'Sign out', welcomeTitle: 'Welcome back', ready: 'Press PLAY below to enter Vessaria.',
      wrongPassword: 'Wrong account name or password.', serviceDown: 'The login service cannot be reached. Please try again later.',
      sessionEnded: 'Your session has ended. Please sign in again.',
      events: {launcherstart_download: 'Downloading the game', launcherstart_inheritdownload: 'Resuming the game download',
               launcherstart_installed: 'The game is installed and up to date', error: 'Error'},
      news: [['2026-12-10', 'Winter festival in Port Aldric', 'https://www.vessaria-online.com/news/winter-festival'],
             ['2026-12-02', 'Patch notes: the Ember Reaches', 'https://www.vessaria-online.com/news/ember-reaches'],
             ['2026-11-21', 'Guild tournaments open', 'https://www.vessaria-online.com/news/guild-tournaments']]
    },
    FR: {
      newsTitle: 'Actualités', statusTitle: 'Lanceur', loginTitle: 'Connexion', user: 'Compte', password: 'Mot de passe',
      signIn: 'Se connecter', signOut: 'Se déconnecter', welcomeTitle: 'Bon retour', ready: 'Cliquez sur JOUER ci-dessous pour entrer dans Vessaria.',
      wrongPassword: 'Nom de compte ou mot de passe erroné.', serviceDown: 'Le service de connexion est injoignable. Veuillez réessayer plus tard.',
      sessionEnded: 'Votre session a expiré. Veuillez vous reconnecter.',
      events: {launcherstart_download: 'Téléchargement du jeu', launcherstart_inheritdownload: 'Reprise du téléchargement du jeu',
               launcherstart_installed: 'Le jeu est installé et à jour', error: 'Erreur'},
      news: [['10/12/2026', "Fête d'hiver à Port Aldric", 'https://www.vessaria-online.com/fr/news/winter-festival'],
             ['02/12/2026', 'Notes de mise à jour : les Confins de Braise', 'https://www.vessaria-online.com/fr/news/ember-reaches'],
             ['21/11/2026', 'Ouverture des tournois de guilde', 'https://www.vessaria-online.com/fr/news/guild-tournaments']]
    },
    DE: {
      newsTitle: 'Neuigkeiten', statusTitle: 'Launcher', loginTitle: 'Anmelden', user: 'Konto', password: 'Passwort',
      signIn: 'Anmelden', signOut: 'Abmelden', welcomeTitle: 'Willkommen zurück', ready: 'Klicke unten auf SPIELEN, um Vessaria zu betreten.',
      wrongPassword: 'Falscher Kontoname oder falsches Passwort.', serviceDown: 'Der Anmeldedienst ist nicht erreichbar. Bitte versuche es später erneut.',
      sessionEnded: 'Deine Sitzung ist abgelaufen. Bitte melde dich erneut an.',
      events: {launcherstart_download: 'Das Spiel wird heruntergeladen', launcherstart_inheritdownload: 'Der Download wird fortgesetzt',
               launcherstart_installed: 'Das Spiel ist installiert und aktuell', error: 'Fehler'},
      news: [['10.12.2026', 'Winterfest in Port Aldric', 'https://www.vessaria-online.com/de/news/winter-festival'],
             ['02.12.2026', 'Patchnotes: Die Glutmarken', 'https://www.vessaria-online.com/de/news/ember-reaches'],
             ['21.11.2026', 'Gildenturniere eröffnet', 'https://www.vessaria-online.com/de/news/guild-tournaments']]
    }
  };

  var lang = (new URLSearchParams(location.search).get('lang') || 'EN').toUpperCase();
  var T = TEXTS[lang] || TEXTS.EN;
  var API = 'api/';

  function hasLauncher() { return typeof app === 'object' && app !== null && typeof app.sendMessage === 'function'; }
  function tell(name, args) { if (hasLauncher()) app.sendMessage(name, args); }
  function $(id) { return document.getElementById(id); }

  function request(path, body) {
    return fetch(API + path, {
      method: 'POST', credentials: 'same-origin',
      headers: {'Content-Type': 'application/json'}, body: JSON.stringify(body || {})
    }).then(function(response) {
      return response.json().catch(function() { return {}; }).then(function(data) {
        data.status = response.status;
        return data;
      });
    });
  }

  function addStatus(text, isError) {
    var item = document.createElement('li');
    item.textContent = new Date().toLocaleTimeString(lang.toLowerCase()) + '  ' + text;
    if (isError) item.className = 'error';
    $('status').insertBefore(item, $('status').firstChild);
  }

  function showLoggedIn(user) {
    $('login').hidden = !!user;
    $('welcome').hidden = !user;
    $('player').textContent = user || '';
    $('loginError').textContent = '';
    tell('loginStatus', [user ? 1 : 0]);
  }

  function fail(text) {
    $('loginError').textContent = text;
    tell('error_msg', [text]);
  }

  // Called by the launcher when the player presses PLAY.
  window.play = function() {
    request('play').then(function(data) {
      if (data.status === 200 && data.token) {
        tell('playToken', [data.token]);
      } else {
        showLoggedIn(null);
        fail(T.sessionEnded);
      }
    }, function() { fail(T.serviceDown); });
  };

  // Called by the launcher for each of its events.
  window.launcher_log = function(event, value) {
    if (/^error_\d+$/.test(event)) {
      var text = String(value).replace(/_[0-9A-F]{32}$/, '');
      addStatus(T.events.error + ' ' + event.slice(6) + ': ' + text, true);
    } else {
      addStatus(T.events[event] || event, false);
    }
  };

  function translate() {
    document.documentElement.lang = lang.toLowerCase();
    Array.prototype.forEach.call(document.querySelectorAll('[data-text]'), function(node) {
      node.textContent = T[node.getAttribute('data-text')];
    });
    T.news.forEach(function(entry) {
      var item = document.createElement('li');
      var date = document.createElement('span');
      date.className = 'date';
      date.textContent = entry[0];
      var link = document.createElement('a');
      link.href = entry[2];
      link.textContent = entry[1];
      link.addEventListener('click', function(event) {
        if (!hasLauncher()) return;
        event.preventDefault();
        tell('launcher_click', [link.href]);
      });
      item.appendChild(date);
      item.appendChild(link);
      $('news').appendChild(item);
    });
  }

  function start() {
    translate();
    $('login').addEventListener('submit', function(event) {
      event.preventDefault();
      $('signin').disabled = true;
      request('login', {user: $('user').value, password: $('password').value}).then(function(data) {
        $('signin').disabled = false;
        $('password').value = '';
        if (data.status === 200 && data.user) showLoggedIn(data.user);
        else fail(T.wrongPassword);
      }, function() {
        $('signin').disabled = false;
        fail(T.serviceDown);
      });
    });
    $('signout').addEventListener('click', function() {
      request('logout').then(function() { showLoggedIn(null); }, function() { showLoggedIn(null); });
    });
    request('session').then(function(data) { showLoggedIn(data.status === 200 ? data.user : null); },
                            function() { showLoggedIn(null); });
  }

  start();
})();
